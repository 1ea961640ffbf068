// SPDX-License-Identifier: MIT
// The real program on the test's own X server, as a person has it: its window, caption, rate and
// colours, its end by a close, Escape or a quit signal, a crash's own status, and a server that
// resets under it.
#include "program_fixture.h"

namespace {

TEST(Program, OpensItsWindowAndEndsWhenClosed)
{
    Screen screen;
    Program program = launch();
    EXPECT_TRUE(std::regex_match(first_line(program), std::regex(R"(\d+\.\d+.*)")))
        << "first line: " << program.out_text;
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    EXPECT_EQ(screen.caption(), "Drallen");
    XWindowAttributes attrs;
    XGetWindowAttributes(screen.dpy, screen.inner, &attrs);
    EXPECT_EQ(attrs.width, 640);
    EXPECT_EQ(attrs.height, 480);
    // A desktop ties the window to its launcher by the class the launcher names.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(screen.dpy, screen.top, &hint));
    EXPECT_EQ(std::string(hint.res_class), startup_wm_class());
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_TRUE(screen.wait_until(coloured));

    screen.close_window();
    finish(program);
    EXPECT_TRUE(exited_with(program, 0)) << program.status;
    EXPECT_EQ(program.err_text, "");
}

// Each ends the program as closing the window does, a terminal's hang-up too: with a rate line
// waiting in the buffer, it is written out.
TEST(Program, EndsWithStatusZeroOnInterruptTerminateOrHangUp)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Screen screen;
        Program program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        EXPECT_TRUE(screen.wait_until(coloured));
        EXPECT_TRUE(screen.wait_for_caption(reported));
        kill(program.pid, signal);
        finish(program);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
        EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << program.out_text;
    }
}

// An X server with no other client resets when the program's first connection closes (Xvfb
// as xvfb-run starts it, xinit's Xorg); on a busy machine the reset can drop the next one. The
// program must start there every time: its window made, its version line written, and a quit
// ending it as a close does. Nothing of the test's own connects until the program has ended.
TEST(Program, StartsOnAnXServerThatResetsWhenItsLastClientLeaves)
{
    for (int start = 1; start <= 10; start++) {
        SCOPED_TRACE("start " + std::to_string(start));
        // A fresh server each time: one that has just lost its last client resets, and would
        // drop any client's first connection, not only the program's second.
        XServer server = start_x_server(true);
        ASSERT_FALSE(server.name.empty());
        Program program = launch(environment({{"DISPLAY", server.name}}));
        std::string version = first_line(program);
        kill(program.pid, SIGTERM);
        finish(program);
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+.*)"))) << version;
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
    }
}

// A crash is the system's to report, with the crash's own status: classic SDL's parachute would
// shut SDL down inside the signal handler, where it can hang, and say so on standard error.
TEST(Program, ACrashKeepsItsOwnStatus)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer takes fatal signals over, to report them";
#endif
    Screen screen;
    Program program = launch();
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    kill(program.pid, SIGSEGV);
    finish(program);
    EXPECT_TRUE(WIFSIGNALED(program.status) && WTERMSIG(program.status) == SIGSEGV)
        << program.status;
    // qemu-user says so itself, in a line of its own.
    const std::string emulator_line =
        "qemu: uncaught target signal 11 (Segmentation fault) - core dumped\n";
    if (under_emulator() && program.err_text == emulator_line)
        program.err_text.clear();
    EXPECT_EQ(program.err_text, "");
}

// The frame the window shows, channel by channel against the same frame read back from GL by
// the program itself: bytes swapped between GL and the screen (a big-endian client on a
// little-endian X server) or a driver that lights wrongly show there, where judging lit, black
// and white could not. The pinned field's third frame, held on the screen by the preload.
TEST(Program, TheWindowShowsTheFrameGLDrewChannelByChannel)
{
    const std::string file = "/tmp/drallen-frame-" + std::to_string(getpid()) + ".ppm";
    Screen screen;
    Program program = launch(environment({{"DRALLEN_PICTURE", file},
                                          {"DRALLEN_PICTURE_FRAME", "3"},
                                          {"DRALLEN_PICTURE_SHOWN", "1"},
                                          {"DRALLEN_MS_PER_FRAME", "50"}}));
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    int status = 0;
    ASSERT_EQ(waitpid(program.pid, &status, WUNTRACED), program.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended before its frame was held: " << status;
    Picture shown = grab_window(screen.dpy, screen.inner);
    kill(program.pid, SIGKILL);
    finish(program);
    Picture drawn = read_ppm(file);
    std::remove(file.c_str());
    ASSERT_FALSE(drawn.empty()) << "no frame read back from GL";
    ASSERT_FALSE(shown.empty()) << "the window could not be read";
    long off = 0, lit = 0;
    int most = 0;
    for (std::size_t i = 0; i < drawn.rgb.size(); i += 3) {
        int d = 0;
        for (std::size_t c = 0; c < 3; c++)
            d = std::max(d, std::abs(int(shown.rgb[i + c]) - int(drawn.rgb[i + c])));
        off += d > 0;
        most = std::max(most, d);
        lit += drawn.rgb[i] || drawn.rgb[i + 1] || drawn.rgb[i + 2];
    }
    EXPECT_GT(lit, 10000) << "a frame with spheres in it";
    EXPECT_EQ(off, 0) << "pixels whose colour differs, by up to " << most << " of 255";
}

// Alone, so that an Escape that did nothing would leave the program running; and with a close
// behind it, which must change nothing.
TEST(Program, EscapeEndsAtOnceAloneOrWithACloseBehindIt)
{
    for (bool close_behind : {false, true}) {
        SCOPED_TRACE(close_behind ? "a close behind it" : "alone");
        Screen screen;
        Program program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        ASSERT_TRUE(screen.wait_until(coloured));
        screen.press(XK_Escape);
        if (close_behind)
            screen.close_window();
        finish(program);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
    }
}

// The one check in real time: the first report comes after five seconds, in both places.
TEST(Program, ReportsItsFrameRateAfterFiveSeconds)
{
    Screen screen;
    auto started = Clock::now();
    Program program = launch();
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    std::smatch rate;
    std::string caption;
    const std::regex report(R"(Drallen - FPS : (\d+(\.\d+)?))");
    EXPECT_TRUE(screen.wait_for_caption([&](const std::string &c) {
        caption = c;
        return std::regex_match(caption, rate, report);
    })) << caption;
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(5));
    // The rate line waits in the program's buffer: the pipe holds the version line alone.
    const std::string version = first_line(program) + "\n";
    EXPECT_EQ(output_so_far(program), version);
    screen.press(XK_Escape);
    finish(program);
    EXPECT_TRUE(exited_with(program, 0));
    std::string line = "Frames al secondo = " + rate[1].str() + " FPS\n";
    std::size_t second_line = program.out_text.find('\n') + 1;
    EXPECT_EQ(program.out_text.substr(second_line, line.size()), line) << program.out_text;
}

} // namespace
