// SPDX-License-Identifier: MIT
// The real program in hostile places: no display, no GL window, a job with no terminal, closed
// standard streams, a reader that has gone, and limits on descriptors and address space.
#include "program_fixture.h"

namespace {

// A driver that does not exist stops SDL itself; the dummy driver starts SDL but has no OpenGL;
// the off-screen one (SDL2's, under the compatibility library) has OpenGL but shows nothing.
// The program must not run on blind: one line on standard error, status 1.
TEST(Program, FailsWithOneLineWhenNoGLWindowCanBeHad)
{
    for (const char *driver : {"no-such-driver", "dummy", "offscreen"}) {
        SCOPED_TRACE(driver);
        const std::string line = failure_with_driver(driver);
        // No session asks Mesa for software GL; on SDL2's off-screen driver it would say that it
        // may not, on a line of its own.
        Program program =
            launch(environment({{"SDL_VIDEODRIVER", driver}, {"LIBGL_ALWAYS_SOFTWARE", unset}}));
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, line);
        EXPECT_EQ(program.out_text, "");
    }
}

// Without a display SDL falls back to a driver that shows nothing: a text terminal (classic) or
// off-screen GL (sdl12-compat on SDL2), and the line names the display, at once. On SDL3 SDL's
// own start fails, and the line is the one for that.
TEST(NoDisplay, FailsNamingTheDisplay)
{
    const std::string unused = unused_display();
    const struct {
        std::optional<std::string> display;
        std::string reason;
    } cases[] = {{unset, "nessun display (DISPLAY non impostata)"},
                 {"", "nessun display (DISPLAY non impostata)"},
                 {unused, "display " + unused + " non raggiungibile"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display ? "DISPLAY=" + *c.display : "DISPLAY unset");
        // As from a shell: with no TERM at all, classic SDL's text-terminal driver (libcaca on
        // ncurses) ends the process itself, "Error opening terminal", before the program speaks.
        Program program = launch(environment({{"DISPLAY", c.display}, {"TERM", "dumb"}}));
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        // Classic SDL's text-terminal driver writes its control sequences to standard output.
        EXPECT_EQ(program.err_text, no_display_line(c.display, c.reason));
    }
}

// Started as cron or a service starts it, with no terminal and no display: the program's own
// line, and nothing of a text-terminal driver's on standard output, with a TERM or without.
TEST(NoDisplay, AJobWithNoTerminalSaysSoInItsOwnLine)
{
    for (const std::optional<std::string> &term : {unset, std::optional<std::string>("xterm")}) {
        SCOPED_TRACE(term ? "TERM=" + *term : "no TERM");
        Setting setting = environment({{"TERM", term}});
        setting.bare = true;
        setting.own_session = true;
        Program program = launch(setting);
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text,
                  no_display_line(unset, "nessun display (DISPLAY non impostata)"));
        EXPECT_EQ(program.out_text, "");
    }
}

// Outside text the program repeats, here the display's name, has its control characters shown
// escaped: it can neither retitle nor clear the terminal, and the line stays one line.
TEST(NoDisplay, TextFromTheEnvironmentIsShownEscaped)
{
    const std::string unused = unused_display();
    const struct {
        std::string display, shown;
    } cases[] = {{"\x1b]0;retitled\x07" + unused, "\\x1b]0;retitled\\x07" + unused},
                 {"\x1b[2J\n" + unused, "\\x1b[2J\\x0a" + unused}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        Program program = launch(environment({{"DISPLAY", c.display}, {"TERM", "dumb"}}));
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text,
                  no_display_line(c.display, "display " + c.shown + " non raggiungibile"));
    }
}

// On a terminal a text-terminal driver switches to the alternate screen; the line must come
// after SDL has switched back, or it goes with that screen. With no display, and with such a
// driver named by the user (libcaca, which classic SDL has and gives no OpenGL).
TEST(NoDisplay, LeavesTheReasonOnTheTerminal)
{
    const struct {
        std::string variables, line;
    } cases[] = {
        {"", no_display_line(unset, "nessun display (DISPLAY non impostata)")},
        {"SDL_VIDEODRIVER=caca", in_child([] {
             unsetenv("DISPLAY");
             return failure_with_driver("caca");
         })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variables.empty() ? "no display" : c.variables);
        char folder[] = "/tmp/drallen-terminal-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string socket = std::string(folder) + "/tmux";
        // The sanitizers' runtime, if any, is for the program, not for tmux.
        const std::string tmux = "env -u LD_PRELOAD tmux -f /dev/null -S " + socket;
        // Whatever the outcome, the tmux server ends, and with it the shell and the program,
        // and the folder goes.
        struct CleanUp {
            std::string tmux, folder;
            ~CleanUp()
            {
                EXPECT_EQ(std::system((tmux + " kill-server").c_str()), 0);
                EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
            }
        } clean_up{tmux, folder};
        std::string program = "env -u DISPLAY " + c.variables;
        for (const char *name :
             {"LD_PRELOAD", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char *value = getenv(name))
                program += std::string(" ") + name + "='" + value + "'";
        // The shell then waits on the terminal, so the screen stays as the program left it.
        program += " " + drallen_command() + "; echo status \\$?; " + tmux +
                   " wait-for -S ended; read nothing";
        const std::string start = tmux + " new-session -d -x 120 -y 30 \"" + program + "\"";
        ASSERT_EQ(std::system(start.c_str()), 0) << start;
        ASSERT_EQ(std::system(("timeout 30 " + tmux + " wait-for ended").c_str()), 0)
            << "the program did not end";

        std::string screen;
        FILE *capture = popen((tmux + " capture-pane -p").c_str(), "r");
        ASSERT_NE(capture, nullptr);
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, capture)) > 0;)
            screen.append(buf, n);
        pclose(capture);
        EXPECT_NE(screen.find(c.line + "status 1\n"), std::string::npos) << screen;
    }
}

// A closed descriptor would be taken by the X connection, and the version line written into it.
TEST(Streams, DrawsAndEndsWithStandardStreamsClosed)
{
    for (const std::set<int> &closed : {std::set<int>{1}, std::set<int>{0, 1, 2}}) {
        SCOPED_TRACE(closed.size() == 1 ? "standard output closed" : "all three closed");
        {
            Screen screen;
            Setting setting;
            setting.closed = closed;
            Program program = launch(setting);
            ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
            EXPECT_TRUE(screen.wait_until(coloured)) << "the spheres never showed";
            screen.press(XK_Escape);
            finish(program);
            EXPECT_TRUE(exited_with(program, 0)) << program.status;
        }
        // Nothing left the server grabbed or its connections in a tangle.
        Display *other = XOpenDisplay(virtual_display_name());
        ASSERT_NE(other, nullptr);
        XGrabServer(other);
        XUngrabServer(other);
        XSync(other, False);
        XCloseDisplay(other);
    }
}

// Output that no one reads is lost, and the program goes on: before the version line, and with a
// rate line waiting in the buffer for the exit.
TEST(Streams, OutlivesTheReaderOfItsOutput)
{
    for (bool from_the_start : {true, false}) {
        SCOPED_TRACE(from_the_start ? "reader gone before the version line"
                                    : "reader gone with a rate line buffered");
        Screen screen;
        Setting setting;
        setting.reader_gone = from_the_start;
        Program program = launch(setting);
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        if (!from_the_start) {
            EXPECT_FALSE(first_line(program).empty());
            EXPECT_TRUE(screen.wait_for_caption(reported));
            close(program.out);
            program.out = -1;
        }
        EXPECT_TRUE(screen.wait_until(coloured)) << "the spheres never showed";
        screen.press(XK_Escape);
        finish(program);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
    }
}

// Under a limit on open files that leaves one or two free, the X connection or GL's driver
// cannot be had: the line says so, not that the display does not answer.
TEST(Limits, WithNoDescriptorFreeTheLineSaysSo)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to report in";
#endif
    if (under_emulator())
        GTEST_SKIP() << "under an emulator the limit counts the emulator's own files";
    for (int limit : {4, 5}) {
        SCOPED_TRACE(std::to_string(limit) + " descriptors");
        Setting setting;
        setting.wrapper = {"prlimit", "--nofile=" + std::to_string(limit), "--"};
        Program program = launch(setting);
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text,
                  "Impossibile aprire la finestra OpenGL: nessun descrittore di file libero\n");
        EXPECT_EQ(program.out_text, "");
    }
}

// Under an address-space limit the program draws, or ends with one line of its own, or crashes
// with the crash's own status: never a hang, never a black window that reports rates. Where
// Mesa's software GL runs out depends on the machine (a thread for each core), so the test
// finds it: it halves the limit from where the program draws until it does not, then looks
// between the two. Far below, GL cannot even load its driver: that is not what is tried.
TEST(Limits, UnderAnAddressSpaceLimitItDrawsOrEndsButNeverHangs)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#endif
    if (under_emulator())
        GTEST_SKIP() << "under an emulator a limit measures the emulator, not the program";
    const std::set<std::string> fine = {"draws", "ends", "crashes", "ended by SIGTERM"};
    long draws = 0, fails = 0; // the lowest limit it drew under, the highest it did not
    auto try_limit = [&](long megabytes) {
        std::string seen = outcome_under(megabytes);
        std::printf("%ld MB: %s\n", megabytes, seen.c_str());
        EXPECT_TRUE(fine.count(seen)) << megabytes << " MB: " << seen;
        if (seen == "draws")
            draws = megabytes;
        else if (!fails || megabytes > fails)
            fails = megabytes;
    };
    for (long megabytes = 16384; megabytes >= 32 && !fails; megabytes /= 2)
        try_limit(megabytes);
    ASSERT_GT(draws, 0) << "the program drew under no limit tried";
    ASSERT_GT(fails, 0) << "no limit tried stopped the program";
    for (int step = 0; step < 4; step++)
        try_limit((draws + fails) / 2);
}

} // namespace
