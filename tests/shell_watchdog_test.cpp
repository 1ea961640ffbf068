// SPDX-License-Identifier: MIT
// The quit watchdog: its rule look by look, the program on a pinned clock with the display
// silent or slow, a second quit signal, and the pinger that asks the display: its thread's
// signals, the X connection held before SDL, its pause, and a Wayland sync as one answer.
#include "shell_fixture.h"

namespace {

TEST(WatchdogRule, FourLooksInARowWithNoSignOfLifeAndTheBound)
{
    struct Look {
        long at_ms;
        unsigned signs;
        Verdict verdict;
    };
    const struct {
        const char *name;
        std::vector<Look> looks;
    } cases[] = {
        {"a frozen display: the fourth idle look, a second after the quit",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1000, 7, display_frozen}}},
        {"an answer starts the count again",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1000, 8, keep_waiting},
          {1250, 8, keep_waiting},
          {1500, 8, keep_waiting},
          {1750, 8, keep_waiting},
          {2000, 8, display_frozen}}},
        {"any change is life, fewer too: the count wraps",
         {{250, 0, keep_waiting},
          {500, 0, keep_waiting},
          {750, 0, keep_waiting},
          {1000, 0, keep_waiting},
          {1250, 0, display_frozen}}},
        {"a look more than half an interval late (the program not run) does not count",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1126, 7, keep_waiting},
          {1376, 7, display_frozen}}},
        {"late looks between idle ones are never counted, though they end nothing themselves",
         {{250, 7, keep_waiting},
          {1000, 7, keep_waiting},
          {1250, 7, keep_waiting},
          {2000, 7, keep_waiting},
          {2250, 7, keep_waiting},
          {2500, 7, display_frozen}}},
        {"one just half an interval late still counts",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1125, 7, display_frozen}}},
        {"late looks alone never end it, but the bound does",
         {{2000, 7, keep_waiting},
          {4000, 7, keep_waiting},
          {6000, 7, keep_waiting},
          {8000, 7, keep_waiting},
          {29999, 7, keep_waiting},
          {30000, 7, way_out_stuck}}},
        {"a display that answers is waited for up to 30 s",
         {{29750, 8, keep_waiting}, {30000, 9, way_out_stuck}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        watchdog_start(0, 7);
        for (const Look &look : c.looks)
            EXPECT_EQ(watchdog_look(look.at_ms, look.signs), look.verdict) << look.at_ms << " ms";
    }
}

// One look of the watchdog, a quarter second after the last, told on standard error first with
// the timer as the quit set it.
int looks_taken = 0;
void look()
{
    pinned_monotonic_ms += look_ms;
    char told[160];
    const itimerval t = timers_set.empty() ? itimerval{} : timers_set.back();
    int n = std::snprintf(told, sizeof told,
                          "look %d (timer set %zu times, every %ld us, first after %ld us)\n",
                          ++looks_taken, timers_set.size(),
                          long(t.it_interval.tv_sec * 1000000 + t.it_interval.tv_usec),
                          long(t.it_value.tv_sec * 1000000 + t.it_value.tv_usec));
    ssize_t written = write(2, told, std::size_t(n));
    (void)written;
    std::raise(SIGALRM);
}

void looks(int n)
{
    while (n-- > 0)
        look();
}

// A report after the second frame, so a rate line waits in the buffer; a SIGTERM in the third,
// with the clock pinned and the display's answers to the watchdog held back.
void (*after_quit)() = nullptr; // what the third frame does once the quit has come
void quit_in_third_frame()
{
    if (swaps == 2)
        fake_ticks = 6000;
    if (swaps == 3) {
        pinger_silent = true;
        pinned_monotonic_ms = 100000;
        std::raise(SIGTERM);
        after_quit();
    }
}

void at_exit_one_look()
{
    look();
}

std::string looks_told(int n)
{
    std::string told;
    for (int i = 1; i <= n; i++)
        told += "look " + std::to_string(i) +
                " (timer set 1 times, every 250000 us, first after 250000 us)\n";
    return told;
}

const char *const frozen_line = "Il display non risponde: uscita senza chiuderlo\n";
const char *const second_line = "Secondo segnale di chiusura: uscita senza chiudere il display\n";

// What one look more would decide: the looks that stand between each step of the way out, with
// the display silent. Four idle looks in a row end the program, whichever steps they fall
// between; a frame shown, SDL's shut-down and the steps before and after it each count as life.
TEST(ShellWatchdog, EndsAtTheFourthLookWithNoFrameNoStepOutAndNoAnswer)
{
    const struct {
        const char *name;
        void (*in_third_frame)();
        void (*in_fourth_frame)();
        void (*in_sdl_quit)();
        int status, looks;
        const char *err;
    } cases[] = {
        {"four looks in the frame of the quit", [] { looks(5); }, nullptr, nullptr, 1, 4,
         frozen_line},
        {"three there, one in the last frame: the frame of the quit counts", [] { looks(3); },
         [] { looks(1); }, nullptr, 0, 4, ""},
        {"the last frame shown counts: three looks each side of it", [] { looks(3); },
         [] { looks(3); }, [] { looks(3); }, 0, 9, ""},
        {"the last frame counts, then four in SDL's shut-down", nullptr, nullptr, [] { looks(6); },
         1, 5, frozen_line},
        {"the last frame, three in SDL's shut-down and one after it: the step once SDL is down "
         "counts",
         nullptr, nullptr, [] { looks(4); }, 0, 4, ""},
        {"a way out still not done 30 s after the quit, with signs of life all along",
         [] {
             pinned_monotonic_ms += way_out_bound_ms - look_ms;
             frame_shown();
             look();
         },
         nullptr, nullptr, 1, 1,
         "Chiusura non conclusa in 30 s: uscita senza chiudere il display\n"},
        {"a second quit signal (SIGINT) a look or more after the first ends it at once, its "
         "output written out",
         [] {
             looks(2);
             std::raise(SIGINT);
             looks(3);
         },
         nullptr, nullptr, 1, 2, second_line},
        {"one just a look after the first: at once all the same",
         [] {
             pinned_monotonic_ms += look_ms;
             std::raise(SIGINT);
             looks(1);
         },
         nullptr, nullptr, 1, 0, second_line},
        {"a second within a look of the first (timeout sends its signal twice) is the same quit, "
         "and does not start the count again",
         [] {
             pinned_monotonic_ms += look_ms - 1;
             std::raise(SIGTERM);
             pinned_monotonic_ms -= look_ms - 1;
             looks(5);
         },
         nullptr, nullptr, 1, 4, frozen_line},
        {"a hang-up second, in SDL's shut-down", nullptr, nullptr,
         [] {
             looks(1);
             std::raise(SIGHUP);
         },
         1, 1, second_line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_in_child([&] {
            at_swap = quit_in_third_frame;
            static void (*fourth)() = c.in_fourth_frame;
            fourth = c.in_fourth_frame;
            after_quit = c.in_third_frame ? c.in_third_frame : [] {};
            in_sdl_quit = c.in_sdl_quit;
            if (fourth)
                at_swap = [] {
                    quit_in_third_frame();
                    if (swaps == 4)
                        fourth();
                };
            std::atexit(at_exit_one_look); // the last thing done on the way out
        });
        EXPECT_TRUE(exited_with(o, c.status)) << o.status;
        EXPECT_EQ(o.err, looks_told(c.looks + (c.status == 0)) + c.err);
        EXPECT_TRUE(has_rate_line(o)) << o.out;
    }
}

// Two different quit signals at almost the same moment, the second coming while the first is
// being handled (as the handler reads the clock): one quit, ended as a close, not a late second.
TEST(ShellWatchdog, TwoQuitSignalsAtOnceAreOneQuit)
{
    const int pairs[][2] = {{SIGTERM, SIGHUP}, {SIGHUP, SIGINT}, {SIGINT, SIGTERM}};
    for (const auto &pair : pairs) {
        SCOPED_TRACE(std::string(strsignal(pair[0])) + ", then " + strsignal(pair[1]));
        Outcome o = run_in_child([&] {
            static int first;
            first = pair[0];
            signal_in_clock_after = pair[1];
            at_swap = [] {
                if (swaps == 3) {
                    pinned_monotonic_ms = 100000;
                    signal_in_clock = signal_in_clock_after;
                    std::raise(first);
                }
            };
        });
        EXPECT_TRUE(exited_with(o, 0)) << o.status;
        EXPECT_EQ(o.err, "");
    }
}

void sleep_for_one_and_a_half_seconds()
{
    timespec left = {1, 500000000};
    while (nanosleep(&left, &left) != 0) {
    }
}

void busy_for_three_seconds()
{
    timespec now, end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += 3;
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while (now.tv_sec < end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec < end.tv_nsec));
}

void (*each_frame_after_quit)() = nullptr;
void quit_then_slow_frames()
{
    if (swaps == 2)
        fake_ticks = 6000;
    if (swaps == 3)
        std::raise(SIGTERM);
    if (swaps >= 3)
        each_frame_after_quit();
}

// On its real clock and timer, with its own connection to the display: a display that answers
// is waited for, however long the way out takes. The program's thread not run (a starved
// machine, a display slow to take each frame) uses no CPU and shows nothing for a second and
// more; software GL on a slow machine works for seconds. Both end as a close does.
TEST(ShellWatchdog, ADisplayThatAnswersIsWaitedForHoweverSlowTheFrames)
{
    const struct {
        const char *name;
        void (*frame)();
    } cases[] = {
        {"the program not run, or its display slow to take a frame: 1.5 s each",
         sleep_for_one_and_a_half_seconds},
        {"software GL on a slow machine: each frame busy for 3 s", busy_for_three_seconds},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_in_child([&] {
            each_frame_after_quit = c.frame;
            at_swap = quit_then_slow_frames;
        });
        EXPECT_TRUE(exited_with(o, 0)) << o.status;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(has_rate_line(o)) << o.out;
    }
}
// Before SDL starts: the program's own X connection, which keeps a server that resets from
// dropping SDL's, and the pinger's thread, on which no signal may run: a quit signal or the
// watchdog's alarm handled there would not stop the main thread, nor see its state whole. Its
// stack is small: under a limit on address space the default 8 MB would be taken from GL.
TEST(ShellPinger, TheHeldConnectionComesBeforeSDLAndThePingerTakesNoSignal)
{
    Outcome o = run_in_child([] {
        calls_in_order = held_connection_at = sdl_init_at = 0;
        at_first_frame = [] {
            std::string blocked;
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE, SIGUSR1})
                blocked += sigismember(&started_thread_mask, signal) ? "1" : "0";
            std::fprintf(stderr,
                         "held connection %d, SDL_Init %d, the pinger blocks %s, its stack "
                         "asked at most 256 KiB %d\n",
                         held_connection_at, sdl_init_at,
                         started_thread_mask_taken ? blocked.c_str() : "(not started)",
                         started_thread_stack > 0 && started_thread_stack <= 256 * 1024);
            SDL_Event q = quit();
            SDL_PushEvent(&q);
        };
    });
    EXPECT_TRUE(exited_with(o, 0)) << o.status;
    EXPECT_EQ(o.err, "held connection 1, SDL_Init 2, the pinger blocks 111111, its stack asked "
                     "at most 256 KiB 1\n");
}

// Waits for a condition another thread makes true, for a minute at most.
bool comes_true(const std::function<bool()> &condition)
{
    for (int i = 0; i < 60000 && !condition(); i++) {
        timespec ms = {0, 1000000};
        __real_nanosleep(&ms, nullptr);
    }
    return condition();
}

// The pinger asks the display a few times a look, and never so often that the display is kept
// busy answering: 50 ms or more between an answer and the next question.
TEST(ShellPinger, PausesAfterEachAnswer)
{
    Outcome o = run_in_child([] {
        at_swap = [] {
            if (swaps == 3) {
                record_pauses = true;
                std::raise(SIGTERM);
            }
        };
        in_sdl_quit = [] { // the way out held until the display has answered four times
            bool answered = comes_true([] { return round_trips >= 4; });
            int answers = round_trips, paused = pauses;
            std::fprintf(stderr,
                         "answered 4 times: %d, a pause after each: %d, none under 50 ms: %d\n",
                         answered, paused >= answers - 1, shortest_pause_ms >= 50);
        };
    });
    EXPECT_TRUE(exited_with(o, 0)) << o.status;
    EXPECT_EQ(o.err, "answered 4 times: 1, a pause after each: 1, none under 50 ms: 1\n");
}

// A compositor of the test's own on a socket: it answers the first two syncs, each with the
// callback's done and the display's delete_id, as a compositor does, and then stops answering,
// or closes the connection; or there is none where WAYLAND_DISPLAY points. The ping counts one
// answer a sync: two signs of life, and no sync asked after the one left unanswered; a round
// trip that fails, the connection gone, is no answer, nor a connection never made, and the
// pinger then ends.
enum Compositor { stops_answering, closes_the_connection, not_there };
Compositor compositor_after_two;
std::atomic<int> syncs_after_last_answer{-1}; // once the compositor has stopped answering
unsigned signs_at_start = 0, signs_answered = 0;
std::string compositor_path;

void answer_two_syncs(int listening)
{
    int client = accept(listening, nullptr, nullptr);
    signs_at_start = signs_of_life;
    for (int sync = 1; sync <= 2; sync++) {
        std::uint32_t asked[3];
        if (recv(client, asked, sizeof asked, MSG_WAITALL) != ssize_t(sizeof asked))
            _exit(97);
        const std::uint32_t answer[6] = {asked[2], 12u << 16,     std::uint32_t(sync),
                                         1,        12u << 16 | 1, asked[2]};
        if (send(client, answer, sizeof answer, 0) != ssize_t(sizeof answer))
            _exit(96);
    }
    if (compositor_after_two == closes_the_connection) {
        close(client);
        return;
    }
    std::uint32_t third[3];
    if (recv(client, third, sizeof third, MSG_WAITALL) != ssize_t(sizeof third))
        _exit(95); // the question after the second answer: the ping has read it
    signs_answered = signs_of_life - signs_at_start;
    // A ping that took bytes of earlier answers for new ones asks again after its pause.
    pollfd more = {client, POLLIN, 0};
    syncs_after_last_answer = poll(&more, 1, 500);
}

TEST(ShellPinger, AWaylandSyncIsOneAnswerAndNoCompositorOrAFailedRoundTripIsNone)
{
    const struct {
        const char *name;
        Compositor compositor;
        const char *err;
    } cases[] = {
        {"a compositor that stops answering", stops_answering,
         "answers counted 2, syncs asked after the last answer 0\n"},
        {"a compositor that closes the connection", closes_the_connection,
         "answers counted 2, the pinger ended 1\n"},
        {"no compositor where WAYLAND_DISPLAY points", not_there, "the pinger ended 1\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_in_child([&] {
            compositor_after_two = c.compositor;
            compositor_path = "/tmp/drallen-compositor-" + std::to_string(getpid());
            unlink(compositor_path.c_str());
            if (c.compositor != not_there) {
                int listening = socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address = {};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                              compositor_path.c_str());
                if (bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                    listen(listening, 1) != 0)
                    _exit(98);
                std::thread(answer_two_syncs, listening).detach();
            }
            at_first_frame = [] {
                display_kind = "wayland";
                // where the pinger's libwayland looks
                setenv("WAYLAND_DISPLAY", compositor_path.c_str(), 1);
                SDL_Event q = quit();
                SDL_PushEvent(&q);
            };
            in_sdl_quit = [] { // the quit signal here, where no frame comes to count as life
                std::raise(SIGTERM);
                if (compositor_after_two == stops_answering) {
                    comes_true([] { return syncs_after_last_answer >= 0; });
                    std::fprintf(stderr,
                                 "answers counted %u, syncs asked after the last answer %d\n",
                                 signs_answered, int(syncs_after_last_answer));
                } else {
                    bool ended = comes_true([] { return bool(pinger_ended); });
                    if (compositor_after_two == closes_the_connection)
                        std::fprintf(stderr, "answers counted %u, ",
                                     signs_of_life - signs_at_start);
                    std::fprintf(stderr, "the pinger ended %d\n", ended);
                }
                unlink(compositor_path.c_str());
                // Ended here: with no answer coming, the watchdog would end it a second on, and
                // a slow machine takes that long.
                std::fflush(stderr);
                _exit(0);
            };
        });
        EXPECT_TRUE(exited_with(o, 0)) << o.status;
        EXPECT_EQ(o.err, c.err);
    }
}

} // namespace
