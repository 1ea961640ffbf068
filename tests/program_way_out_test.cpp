// SPDX-License-Identifier: MIT
// The real program's way out when its display holds it up: frozen, slow to take each frame, on
// a starved machine, gone, or its window taken away; and a second quit signal.
#include "program_fixture.h"

namespace {

// A display that stops answering (a server stopped, as a hung one is) must not make the program
// deaf: each quit signal ends it within its promise, standard output written out, without the
// display, saying so. Not before a second has passed with no answer: four looks a quarter second
// apart. Up to its line, beyond the promise only what the scheduler adds is allowed: the time
// the program, and the test that sees it, waited to be run. Ending its threads after that is the
// system's work, which a loaded machine spreads over seconds.
TEST(Streams, EndsSoonOnASignalWhenTheDisplayIsFrozen)
{
    const struct {
        int signal;
        bool before_start;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) +
                     (c.before_start ? ", frozen before start" : ", frozen while drawing"));
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        Program program;
        if (c.before_start) {
            kill(server.pid, SIGSTOP);
            program = launch(environment({{"DISPLAY", server.name}}));
            ASSERT_TRUE(connecting(program.pid)) << "the program never reached the display";
        } else {
            {
                // Gone before the server stops: its own shut-down would wait on it.
                Screen screen(server.name.c_str());
                program = launch(environment({{"DISPLAY", server.name}}));
                ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
                EXPECT_TRUE(screen.wait_for_caption(reported));
            }
            kill(server.pid, SIGSTOP);
        }
        auto sent = Clock::now();
        kill(program.pid, c.signal);
        auto late =
            run_queue_delay(program.pid, [&](int ms) { return error_line_within(program, ms); });
        auto said = Clock::now() - sent;
        finish(program);
        auto ended = Clock::now() - sent;
        EXPECT_GE(said, frozen_after);
        EXPECT_LT(said - late, quit_promise)
            << ms(said) << " ms to its line, " << ms(late) << " ms of it waiting to be run";
        EXPECT_LT(ended, quit_promise + scheduling_margin) << "its threads' end is the system's";
        kill(server.pid, SIGCONT);
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, "Il display non risponde: uscita senza chiuderlo\n");
        if (!c.before_start) {
            EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
                << program.out_text;
        }
    }
}

// A display that answers is waited for, however slowly the way out goes: on a display slower
// than a second a frame, and on a machine so busy that the program and its X server each run a
// tenth of a second a second, in turns (stopped and continued, from the signal until the end). The
// program then uses no CPU and shows nothing for a second and more, and still ends as a close
// does.
TEST(Program, AQuitEndsAsACloseOnASlowDisplayOrAStarvedMachine)
{
    const struct {
        const char *name;
        const char *swap_ms;
        bool starved;
    } cases[] = {
        {"a display that takes 1.2 s for each frame", "1200", false},
        {"the program and its X server each run 100 ms a second, in turns", nullptr, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emulated, a tenth of the host's time is a machine far slower than any the bound is
        // for.
        if (c.starved && under_emulator())
            continue;
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        Environment env = {{"DISPLAY", server.name}};
        if (c.swap_ms)
            env["DRALLEN_SLOW_SWAP_MS"] = c.swap_ms;
        Program program;
        {
            Screen screen(server.name.c_str());
            program = launch(environment(env));
            ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
            EXPECT_TRUE(screen.wait_for_caption(reported));
        }
        kill(program.pid, SIGTERM);
        // A second in four steps: the program runs, neither does, the server runs, neither does.
        for (int step = 0; c.starved && !has_exited(program.pid); step = (step + 1) % 4) {
            const pid_t runs[] = {program.pid, 0, server.pid, 0};
            kill(program.pid, runs[step] == program.pid ? SIGCONT : SIGSTOP);
            kill(server.pid, runs[step] == server.pid ? SIGCONT : SIGSTOP);
            sleep_ms(step % 2 ? 400 : 100);
        }
        kill(program.pid, SIGCONT);
        finish(program);
        kill(server.pid, SIGCONT);
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
        EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << program.out_text;
    }
}

// A person who will not wait: with each frame 40 s long (the display answering all along), a
// quit and a second one a moment later end the program at once, its output written out, its
// line saying it did not close the display. The second is sent once the first has reached the
// program, and a look (250 ms) later: sooner, it is the same quit sent twice.
TEST(Program, ASecondQuitSignalEndsItAtOnceWhileTheWayOutIsHeldUp)
{
    XServer server = start_x_server();
    ASSERT_FALSE(server.name.empty());
    Program program;
    {
        Screen screen(server.name.c_str());
        program =
            launch(environment({{"DISPLAY", server.name}, {"DRALLEN_SLOW_SWAP_MS", "40000"}}));
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    }
    std::string version = first_line(program);
    kill(program.pid, SIGINT);
    EXPECT_TRUE(signal_taken(program.pid, SIGINT));
    sleep_ms(300);
    kill(program.pid, SIGTERM);
    finish(program);
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    EXPECT_TRUE(exited_with(program, 1)) << program.status;
    EXPECT_EQ(program.err_text, "Secondo segnale di chiusura: uscita senza chiudere il display\n");
    EXPECT_EQ(program.out_text.substr(0, version.size()), version);
}

// When the X server goes away the program ends at once, with one line, keeping what it had
// buffered for standard output.
TEST(Streams, EndsWhenTheDisplayGoesAway)
{
    XServer server = start_x_server();
    ASSERT_FALSE(server.name.empty());
    Program program;
    {
        Screen screen(server.name.c_str());
        program = launch(environment({{"DISPLAY", server.name}}));
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        EXPECT_TRUE(screen.wait_for_caption(reported));
    }
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    finish(program);
    EXPECT_TRUE(exited_with(program, 1)) << program.status;
    EXPECT_EQ(program.err_text, "Connessione al display " + server.name + " perduta\n");
    EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
        << program.out_text;
}

// The window taken away from outside, with its connection (xkill): the display is lost to the
// program; or alone, destroyed by another client while the display answers, which the line
// says. In the same words on every runtime, with its output written out, status 1.
TEST(Streams, EndsWhenItsWindowIsTakenAway)
{
    const std::string lost =
        std::string("Connessione al display ") + virtual_display_name() + " perduta\n";
    const std::string taken = std::string("Finestra tolta da un altro programma del display ") +
                              virtual_display_name() + "\n";
    const struct {
        const char *how;
        void (*take)(Display *, Window);
        const std::string &line;
    } cases[] = {
        {"xkill", [](Display *d, Window w) { XKillClient(d, w); }, lost},
        {"destroyed by another client", [](Display *d, Window w) { XDestroyWindow(d, w); }, taken},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Screen screen;
        Program program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        EXPECT_TRUE(screen.wait_for_caption(reported));
        c.take(screen.dpy, screen.top);
        XSync(screen.dpy, False);
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, c.line);
        EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << program.out_text;
    }
}

} // namespace
