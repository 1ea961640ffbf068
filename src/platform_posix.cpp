// SPDX-License-Identifier: MIT
// The program's guards on Linux and other POSIX systems: streams, quit signals and the watchdog
// that asks the display (through the room of the display system the window is on), the
// descriptors and drivers that show no window, and the failure lines.
#include "platform.h"

#include "platform_display.h"

#include <SDL.h>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <pthread.h>
#include <semaphore.h>
#include <sys/time.h>
#include <unistd.h>

volatile std::sig_atomic_t quit_signal = 0; // set by SIGINT, SIGTERM or SIGHUP
std::atomic<unsigned> signs_of_life{0};     // frames, steps out and the display's answers, wrapping
unsigned signs_seen = 0;                    // at the watchdog's last look that saw one
long quit_at_ms = 0;                        // monotonic clock, when the quit signal came
long last_look_ms = 0;                      // monotonic clock, at the watchdog's last look
int idle_looks = 0;                         // looks in a row that saw no sign of life
sem_t quit_posted;                          // wakes the pinger, from the signal handler
const char *display_kind = "";              // "x11" or "wayland" once the window is there
bool driver_chosen = false;                 // the user named SDL's video driver
bool x_only = false;                        // classic SDL, kept to its X driver

// What SDL falls back to when no display answers: nothing there can show a window.
const char *const windowless_drivers[] = {"dummy", "offscreen", "evdev", "caca", "aalib"};
// Fewer free than this when SDL fails, and the descriptors are why: the X connection, GL's
// driver and SDL's own files need about half as many on every SDL 1.2 stack.
const int descriptors_needed = 8;
const std::string no_window = "Impossibile aprire la finestra OpenGL: ";
const std::string no_descriptor = "nessun descrittore di file libero";

// A closed 0, 1 or 2 would be the next descriptor opened, the X connection's: the version line
// would then be written into the X stream.
void open_standard_streams()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR); // the lowest free descriptor, which is fd
}

void watchdog_start(long now_ms, unsigned signs)
{
    quit_at_ms = last_look_ms = now_ms;
    signs_seen = signs;
    idle_looks = 0;
}

// The rule apart from its timer. A look sees life when the display has answered the pinger, a
// frame was shown or a step out taken since the last one. A look that comes late says the
// program itself was not run, which tells nothing of the display: it does not count.
Verdict watchdog_look(long now_ms, unsigned signs)
{
    bool late = now_ms - last_look_ms > look_ms + look_ms / 2;
    last_look_ms = now_ms;
    if (now_ms - quit_at_ms >= way_out_bound_ms)
        return way_out_stuck;
    if (signs != signs_seen) {
        signs_seen = signs;
        idle_looks = 0;
    } else if (!late && ++idle_looks >= frozen_looks) {
        return display_frozen;
    }
    return keep_waiting;
}

static long monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

[[noreturn]] static void end_without_display(const char *line, std::size_t length);

// A quit as a close is. The watchdog then looks four times a second for as long as it runs,
// and the pinger starts asking the display. A second one a look or more later is a person who
// will not wait for the way out: the program ends at once. One within a look is the same quit
// sent twice (timeout sends its signal to the program and to its process group).
extern "C" void request_quit(int)
{
    static const char again[] = "Secondo segnale di chiusura: uscita senza chiudere il display\n";
    if (quit_signal) {
        if (monotonic_ms() - quit_at_ms >= look_ms)
            end_without_display(again, sizeof again - 1);
        return;
    }
    quit_signal = 1;
    watchdog_start(monotonic_ms(), signs_of_life.load());
    itimerval four_a_second = {{0, look_ms * 1000L}, {0, look_ms * 1000L}};
    setitimer(ITIMER_REAL, &four_a_second, nullptr);
    sem_post(&quit_posted);
}

// The loop is stuck outside stdio, so flushing here is safe in practice.
[[noreturn]] static void end_without_display(const char *line, std::size_t length)
{
    std::fflush(stdout);
    ssize_t written = write(2, line, length);
    (void)written; // nothing more can be done about standard error here
    _exit(1);
}

// A display that has not answered for a second (a server stopped or hung) will not let the
// program close its window: it writes out its output and ends without the display. A display
// that answers, however slowly the machine runs, is waited for, up to the bound.
extern "C" void watch_display(int)
{
    static const char frozen[] = "Il display non risponde: uscita senza chiuderlo\n";
    static const char stuck[] = "Chiusura non conclusa in 30 s: uscita senza chiudere il display\n";
    switch (watchdog_look(monotonic_ms(), signs_of_life.load())) {
    case display_frozen:
        end_without_display(frozen, sizeof frozen - 1);
    case way_out_stuck:
        end_without_display(stuck, sizeof stuck - 1);
    case keep_waiting:
        break;
    }
}

static void sign_of_life()
{
    signs_of_life.fetch_add(1, std::memory_order_relaxed);
}

void frame_shown()
{
    sign_of_life();
}

// A few answers a look, without keeping the display busy.
static void pause_between_pings()
{
    timespec pause = {0, 50000000};
    nanosleep(&pause, nullptr);
}

// Waits, signals blocked, for the quit; then asks the display the window is on, round trip
// after round trip, each answer a sign of life. A round trip blocks while the display does not
// answer, which is what the watchdog sees.
static void *pinger(void *)
{
    while (sem_wait(&quit_posted) != 0) {
    }
    bool (*answers)() = std::strcmp(display_kind, "x11") == 0       ? x_answers
                        : std::strcmp(display_kind, "wayland") == 0 ? wayland_answers
                                                                    : nullptr;
    while (answers && answers()) {
        sign_of_life();
        pause_between_pings();
    }
    return nullptr;
}

static void start_pinger()
{
    sem_init(&quit_posted, 0, 0);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before); // the thread's mask: no signal is its
    // A small stack: under a limit on address space the default 8 MB would be taken from GL.
    pthread_attr_t small;
    pthread_attr_init(&small);
    pthread_attr_setstacksize(&small, 256 * 1024);
    pthread_attr_setdetachstate(&small, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    pthread_create(&thread, &small, pinger, nullptr);
    pthread_attr_destroy(&small);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Installed before SDL starts, which then leaves them as they are: a hang-up ends the program
// as SIGINT and SIGTERM do, and none of them waits on a display that does not answer.
static void catch_quit_signals()
{
    struct sigaction quit = {}, watch = {};
    quit.sa_handler = request_quit;
    sigemptyset(&quit.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) // one quit at a time: a second waits its turn
        sigaddset(&quit.sa_mask, signal);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &quit, nullptr);
    watch.sa_handler = watch_display;
    sigemptyset(&watch.sa_mask);
    sigaction(SIGALRM, &watch, nullptr);
}

void guard_start()
{
    open_standard_streams();
    std::signal(SIGPIPE, SIG_IGN); // a reader that has gone costs the output, not the program
    catch_quit_signals();
    start_pinger(); // before SDL starts threads of its own
    x_guard_start();
    std::atexit(frame_shown); // registered before SDL_Quit is: a step out once SDL has shut down
    // SDL 1.2 on SDL2 would draw into an off-screen buffer and copy it out at every swap, for
    // scaling that a window of fixed size never needs. Classic SDL ignores it; a user's own
    // value stands.
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
    // For a Wayland window SDL opens EGL, and SDL3 closes it at SDL_Quit while Mesa's drawing
    // threads still run in it, which crashes the exit. Held here, EGL stays loaded to the end.
    dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
    // Classic SDL 1.2 (1.2.15; sdl12-compat starts at 1.2.50) has OpenGL on X alone. Left to
    // choose where X does not answer, it falls back to a text-terminal driver that writes its
    // screen into standard output, or ends the process where there is no terminal.
    driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    x_only = SDL_Linked_Version()->patch < 50 && !driver_chosen;
    if (x_only)
        setenv("SDL_VIDEODRIVER", "x11", 1);
}

// Under a low limit on open files the X connection itself cannot be had, whatever the display.
static bool out_of_descriptors()
{
    int taken[descriptors_needed];
    int n = 0;
    while (n < descriptors_needed && (taken[n] = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0)
        n++;
    bool out = n < descriptors_needed;
    while (n > 0)
        close(taken[--n]);
    return out;
}

static std::string missing_display()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "nessun display (DISPLAY non impostata)";
    return "display " + printable(display) + " non raggiungibile";
}

// Too few descriptors left, or classic SDL kept to X where X does not answer.
std::string init_failure_here()
{
    if (out_of_descriptors())
        return no_window + no_descriptor;
    if (x_only)
        return no_window + missing_display();
    return "";
}

static bool windowless(const char *driver)
{
    for (const char *name : windowless_drivers)
        if (std::strcmp(driver, name) == 0)
            return true;
    return false;
}

// Without a window to show them the loop would draw for nobody, for ever. Where SDL chose a
// windowless driver itself, the display is what is missing; its own error text would blame
// OpenGL.
std::string window_failure(bool mode_set)
{
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    if (mode_set && !windowless(driver))
        return "";
    if (out_of_descriptors())
        return no_window + no_descriptor;
    if (windowless(driver) && !driver_chosen)
        return no_window + missing_display();
    if (!mode_set)
        return no_window + printable(SDL_GetError());
    return no_window + "il driver video " + printable(driver) + " non mostra finestre";
}

void say_failure(const std::string &line)
{
    std::cerr << line << std::endl;
}

// What the pinger will ask: the display SDL has opened the window on.
static void note_display()
{
    static char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    display_kind = driver;
}

void guard_window()
{
    note_display();
    if (std::strcmp(display_kind, "x11") == 0)
        x_guard_window();
}

bool quit_requested()
{
    return quit_signal != 0;
}
