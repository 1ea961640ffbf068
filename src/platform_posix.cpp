// SPDX-License-Identifier: MIT
// The program's guards on Linux and other POSIX systems: streams, quit signals and the watchdog,
// Xlib's handlers and the drivers that show no window.
#include "platform.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <iostream>
#include <sys/time.h>
#include <unistd.h>

volatile std::sig_atomic_t quit_signal = 0; // set by SIGINT, SIGTERM or SIGHUP
volatile std::sig_atomic_t progress = 0;    // frames shown and steps out taken, wrapping
std::sig_atomic_t progress_seen = 0;        // at the watchdog's last sign of life
timespec cpu_seen = {};                     // CPU time of all the threads, at that look
int idle_looks = 0;                         // looks since then that saw no sign of life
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

static void take_sign_of_life()
{
    progress_seen = progress;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu_seen);
    idle_looks = 0;
}

// A quit as a close is. The watchdog then looks four times a second for as long as it runs.
extern "C" void request_quit(int)
{
    if (quit_signal)
        return; // the watchdog already looks
    quit_signal = 1;
    take_sign_of_life();
    itimerval four_a_second = {{0, 250000}, {0, 250000}};
    setitimer(ITIMER_REAL, &four_a_second, nullptr);
}

// A whole second with no frame, no step out and not a millisecond of CPU: the program waits on
// a display that does not answer (a server stopped or hung). A slow machine would still be
// working, however long its frame. It writes out its output and ends without the display. The
// loop is stuck outside stdio, so flushing here is safe in practice.
extern "C" void watch_display(int)
{
    timespec cpu;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    long used_us =
        (cpu.tv_sec - cpu_seen.tv_sec) * 1000000L + (cpu.tv_nsec - cpu_seen.tv_nsec) / 1000L;
    if (progress != progress_seen || used_us >= 1000) {
        take_sign_of_life();
    } else if (++idle_looks == 4) {
        std::fflush(stdout);
        const char line[] = "Il display non risponde: uscita senza chiuderlo\n";
        ssize_t written = write(2, line, sizeof line - 1);
        (void)written; // nothing more can be done about standard error here
        _exit(1);
    }
}

void frame_shown()
{
    progress = progress < 1000000 ? progress + 1 : 0;
}

// Installed before SDL starts, which then leaves them as they are: a hang-up ends the program
// as SIGINT and SIGTERM do, and none of them waits on a display that does not answer.
static void catch_quit_signals()
{
    struct sigaction quit = {}, watch = {};
    quit.sa_handler = request_quit;
    sigemptyset(&quit.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &quit, nullptr);
    watch.sa_handler = watch_display;
    sigemptyset(&watch.sa_mask);
    sigaction(SIGALRM, &watch, nullptr);
}

// The end from inside Xlib's handlers: stdout written out, one line, and no exit handlers, where
// SDL's shut-down would talk to the display again (and spin for ever on a dead connection).
[[noreturn]] static void end_in_xlib(const std::string &line)
{
    std::cout.flush();
    std::cerr << line << std::endl;
    std::_Exit(1);
}

// The X server has gone; returning would let Xlib exit through the exit handlers.
static int display_lost(Display *display)
{
    end_in_xlib("Connessione al display " + printable(DisplayString(display)) + " perduta");
}

// An X request refused. A window gone from under the program (xkill, a compositor's Xwayland
// stopping) is the display lost: classic SDL's second connection meets it as an error before
// the first meets the end. Anything else (a GL context the server will not make, when Mesa
// could not load its driver, say) is the server's refusal; Xlib's own handler would end the
// program with a page of its own. Installed before SDL starts, it is what SDL's handler passes
// on to for the errors SDL leaves alone.
static int request_refused(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable)
        display_lost(display);
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    end_in_xlib(std::string("Errore del server X: ") + printable(text));
}

void guard_start()
{
    open_standard_streams();
    std::signal(SIGPIPE, SIG_IGN); // a reader that has gone costs the output, not the program
    catch_quit_signals();
    std::atexit(frame_shown); // registered before SDL_Quit is: a step out once SDL has shut down
    XSetErrorHandler(request_refused);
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

std::string init_failure()
{
    if (out_of_descriptors())
        return no_window + no_descriptor;
    if (x_only)
        return no_window + missing_display();
    return "Inizializzazione SDL fallita: " + printable(SDL_GetError());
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

void guard_window()
{
    XSetIOErrorHandler(display_lost); // Xlib's, for every X connection: SDL's too
}

bool quit_requested()
{
    return quit_signal != 0;
}
