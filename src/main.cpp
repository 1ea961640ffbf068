// SPDX-License-Identifier: MIT
// Drallen: fifty lit spheres fly at the viewer in a view that rolls ever faster.
#include "main.h"

#include "renderer.h"
#include "sphere_field.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>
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
#include <string>
#include <sys/time.h>
#include <unistd.h>

bool toggle_light_2 = true;                 // true while light 2 is off, as initGL leaves it
volatile std::sig_atomic_t quit_signal = 0; // set by SIGINT, SIGTERM or SIGHUP

// What SDL falls back to when no display answers: nothing there can show a window.
const char *const windowless_drivers[] = {"dummy", "offscreen", "evdev", "caca", "aalib"};

// A closed 0, 1 or 2 would be the next descriptor opened, the X connection's: the version line
// would then be written into the X stream.
void open_standard_streams()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR); // the lowest free descriptor, which is fd
}

// Text from outside (the environment, SDL, GL) with its control characters shown as \xNN, so a
// line about it stays one line and cannot steer the terminal. C1 controls count too, as UTF-8
// writes them (\xc2\x80 to \xc2\x9f).
std::string printable(const char *text)
{
    std::string shown;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    for (std::size_t i = 0; bytes[i]; i++) {
        unsigned char b = bytes[i];
        bool c1_lead = b == 0xc2 && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9f;
        bool c1_tail = i > 0 && bytes[i - 1] == 0xc2 && b >= 0x80 && b <= 0x9f;
        if (b < 0x20 || b == 0x7f || c1_lead || c1_tail) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", unsigned(b));
            shown += code;
        } else {
            shown += char(b);
        }
    }
    return shown;
}

// A quit as a close is; the alarm ends the program if the display holds the loop up. 1.5 s
// leaves room for a last frame on a slow machine and SDL's shut-down, and ends within 2 s.
extern "C" void request_quit(int)
{
    quit_signal = 1;
    itimerval watchdog = {};
    watchdog.it_value.tv_sec = 1;
    watchdog.it_value.tv_usec = 500000;
    setitimer(ITIMER_REAL, &watchdog, nullptr);
}

// 1.5 s after a quit signal the program is still held up, in the display connection (a
// server stopped or hung) or in its first frame: it writes out its output and ends without the
// display. The loop is stuck outside stdio, so flushing here is safe in practice.
extern "C" void display_hung(int)
{
    std::fflush(stdout);
    const char line[] = "Il display non risponde: uscita senza chiuderlo\n";
    ssize_t written = write(2, line, sizeof line - 1);
    (void)written; // nothing more can be done about standard error here
    _exit(1);
}

// Installed before SDL starts, which then leaves them as they are: a hang-up ends the program
// as SIGINT and SIGTERM do, and none of them waits on a display that does not answer.
void catch_quit_signals()
{
    struct sigaction quit = {}, hung = {};
    quit.sa_handler = request_quit;
    sigemptyset(&quit.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &quit, nullptr);
    hung.sa_handler = display_hung;
    sigemptyset(&hung.sa_mask);
    sigaction(SIGALRM, &hung, nullptr);
}

// The failures of start-up. SDL is shut down first: a text-terminal driver then gives the
// terminal back, and the line stays on it.
[[noreturn]] static void die(const std::string &line)
{
    SDL_Quit();
    std::cerr << line << std::endl;
    std::exit(1);
}

static bool windowless(const char *driver)
{
    for (const char *name : windowless_drivers)
        if (std::strcmp(driver, name) == 0)
            return true;
    return false;
}

static std::string missing_display()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "nessun display (DISPLAY non impostata)";
    return "display " + printable(display) + " non raggiungibile";
}

// Where SDL chose a windowless driver itself, the display is what is missing; its own error
// text would blame OpenGL.
static std::string no_window_reason(const char *driver, bool mode_set, bool driver_chosen)
{
    if (windowless(driver) && !driver_chosen)
        return missing_display();
    if (!mode_set)
        return printable(SDL_GetError());
    return "il driver video " + printable(driver) + " non mostra finestre";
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

// An X request refused (a GL context the server will not make, when Mesa could not load its
// driver, say): Xlib's own handler would end the program with a page of its own. Installed
// before SDL starts, it is what SDL's handler passes on to for the errors SDL leaves alone.
static int request_refused(Display *display, XErrorEvent *error)
{
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    end_in_xlib(std::string("Errore del server X: ") + printable(text));
}

// Keys are SDL key symbols, so Shift, Ctrl and Caps Lock change nothing.
void handle_key(SDLKey key)
{
    switch (key) {
    case SDLK_ESCAPE:
        std::exit(0);
    case SDLK_a:
        glEnable(GL_LIGHTING);
        break;
    case SDLK_s:
        glDisable(GL_LIGHTING);
        break;
    case SDLK_2:
        toggle_light_2 = !toggle_light_2;
        if (toggle_light_2)
            glDisable(GL_LIGHT2);
        else
            glEnable(GL_LIGHT2);
        break;
    case SDLK_w:
        set_style(GLU_LINE);
        break;
    case SDLK_p:
        set_style(GLU_POINT);
        break;
    case SDLK_f:
        set_style(GLU_FILL);
        break;
    default:
        break;
    }
}

int main(int argc, char *argv[])
{
    (void)argc; // no options
    (void)argv;
    int done = 0;
    SDL_Event event;

    open_standard_streams();
    std::signal(SIGPIPE, SIG_IGN); // a reader that has gone costs the output, not the program
    catch_quit_signals();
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
    const bool driver_chosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
    const bool x_only = SDL_Linked_Version()->patch < 50 && !driver_chosen;
    if (x_only)
        setenv("SDL_VIDEODRIVER", "x11", 1);
    // No parachute: SDL's would shut SDL down inside the handler of a crash, and hang there.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0) {
        if (x_only)
            die("Impossibile aprire la finestra OpenGL: " + missing_display());
        die("Inizializzazione SDL fallita: " + printable(SDL_GetError()));
    }
    std::atexit(SDL_Quit);
    SDL_WM_SetCaption("Drallen", "");
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // Without a window to show them the loop would draw for nobody, for ever.
    bool mode_set = SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL) != nullptr;
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    if (!mode_set || windowless(driver))
        die("Impossibile aprire la finestra OpenGL: " +
            no_window_reason(driver, mode_set, driver_chosen));
    XSetIOErrorHandler(display_lost); // Xlib's, for every X connection: SDL's too
    initGL();
    glMatrixMode(GL_MODELVIEW);
    std::srand(unsigned(std::time(nullptr)));
    if (!build_field())
        die("Memoria insufficiente per le sfere");
    const GLubyte *version = glGetString(GL_VERSION);
    std::cout << (version ? printable(reinterpret_cast<const char *>(version))
                          : "versione GL sconosciuta")
              << std::endl;

    // done is read only here, so a quit still lets the queue drain and one more frame show.
    while (!done) {
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN)
                handle_key(event.key.keysym.sym);
            else if (event.type == SDL_QUIT)
                done = 1;
        }
        if (quit_signal)
            done = 1;
        drawGLScene();
        if (gl_out_of_memory)
            die("Memoria insufficiente per OpenGL");
    }
    return 0;
}
