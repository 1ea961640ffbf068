// SPDX-License-Identifier: MIT
// What the tests of the program's own main share, run in their process: the state the link-time
// stand-ins (shell_stand_ins.cpp) read and record, and running the program, here or in a child.
#pragma once

#include "field_fixture.h"
#include "frame_probe.h"
#include "main.h"
#include "platform.h"
#include "sphere_field.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <pthread.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <SDL_syswm.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

// Last, and its min and max macros taken back: the standard headers declare functions of those
// names.
#include <X11/Xlibint.h> // XESetErrorString, for an error text of the test's own
#undef min
#undef max

int drallen_main(int argc, char *argv[]); // the program's main, renamed for this binary
// The POSIX guards' own state, which the pinger's tests set and read.
extern const char *display_kind;
extern std::atomic<unsigned> signs_of_life;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The program's state, through the stand-ins.

inline std::vector<SDL_Event> to_push; // queued all at once when push_after_frames frames are shown
inline int push_after_frames = 0;
inline int swaps_at_push = -1;
inline bool no_quadrics = false;
inline bool no_version = false;
inline const char *driver_name = nullptr; // the video driver SDL is said to have, where set
inline const char *sdl_error = nullptr;   // what SDL_GetError says, where set
inline const char *version = nullptr;     // what GL says its version is, where set
inline bool init_fails = false;
inline bool no_window = false;
inline void (*at_first_frame)() = nullptr; // run in the program once its first frame is shown
const std::time_t pinned_time = 1234567;

inline SDL_Event key_down(SDLKey key)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    return e;
}

inline SDL_Event quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

// A program that never ends fails its case within a minute, whether it runs here or in a death
// test's child: SIGUSR1's default ends it (SIGALRM is the program's own watchdog's).
inline int run_program()
{
    sigevent end{};
    end.sigev_notify = SIGEV_SIGNAL;
    end.sigev_signo = SIGUSR1;
    timer_t guard;
    timer_create(CLOCK_MONOTONIC, &end, &guard);
    itimerspec in_a_minute{{0, 0}, {60, 0}};
    timer_settime(guard, 0, &in_a_minute, nullptr);
    char name[] = "drallen";
    char *argv[] = {name, nullptr};
    return drallen_main(1, argv);
}

// What the stand-ins record of the program's start and its pinger.
// The order of the program's first X connection and SDL's start.
inline int calls_in_order = 0;
inline int held_connection_at = 0, sdl_init_at = 0;
// The signals a thread the program starts (its pinger) has blocked as it begins.
inline sigset_t started_thread_mask;
inline std::atomic<bool> started_thread_mask_taken{false};
inline std::size_t started_thread_stack = 0;  // bytes, as it was asked for (0: the default)
inline std::atomic<bool> pinger_ended{false}; // the thread the program started has returned
// The pauses the program asks for, in ms, where they are recorded.
inline std::atomic<bool> record_pauses{false};
inline std::atomic<int> pauses{0};
inline std::atomic<long> shortest_pause_ms{1000000};
inline void (*in_sdl_quit)() = nullptr; // what SDL's shut-down does first, where set
inline bool gl_driver_exits = false; // the GL driver registers an exit handler as the mode is set
inline bool gl_driver_gone = false;  // and that handler has run

// The watchdog in the program, on a clock and a timer in the test's hands: the monotonic clock
// pinned, the interval timer only recorded, each look the timer's signal raised by the test.
inline long pinned_monotonic_ms = -1; // CLOCK_MONOTONIC's reading, where set
inline std::vector<itimerval> timers_set;
inline volatile std::sig_atomic_t signal_in_clock = 0; // raised at the next reading of the clock
inline int signal_in_clock_after = 0;
inline bool pinger_silent = false;      // the display never answers the watchdog's own connection
inline std::atomic<int> round_trips{0}; // the display's answers to the watchdog's own connection

struct Shell : testing::Test {
    void SetUp() override { require_fresh_process(); }
};

// How a run in a child of its own ended, and what it wrote.
struct Outcome {
    int status = -1; // as waitpid gives it
    std::string out, err;
};

inline std::string contents(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    std::string text;
    char buf[4096];
    for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    if (f)
        std::fclose(f);
    std::remove(path.c_str());
    return text;
}

// The program in a forked child, set up there first, its standard output and error into files:
// the child's SDL and GL are its own, and this process may fork again for the next case.
inline Outcome run_in_child(const std::function<void()> &set_up)
{
    const std::string stem = "/tmp/drallen-shell-" + std::to_string(getpid());
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open((stem + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((stem + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(99);
        set_up();
        std::exit(run_program());
    }
    Outcome o;
    waitpid(child, &o.status, 0);
    o.out = contents(stem + ".out");
    o.err = contents(stem + ".err");
    return o;
}

inline bool exited_with(const Outcome &o, int code)
{
    return WIFEXITED(o.status) && WEXITSTATUS(o.status) == code;
}

inline bool has_rate_line(const Outcome &o)
{
    return o.out.find("\nFrames al secondo = ") != std::string::npos;
}

// The watchdog's rule on its own, look by look: the quit at 0 ms with 7 signs of life seen, then

extern "C" int __real_nanosleep(const timespec *length, timespec *left);
