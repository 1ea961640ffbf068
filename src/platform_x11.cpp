// SPDX-License-Identifier: MIT
// X's room of the POSIX guards: the connection held from before SDL starts, the round trip the
// watchdog's pinger makes on it, Xlib's handlers and their lines, and the keys' X places.
#include "platform.h"
#include "platform_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <iostream>
#include <poll.h>
#include <xcb/xcb.h>

xcb_connection_t *x_held = nullptr;  // the program's own X connection, from before SDL
int sdl_x_connections[2] = {-1, -1}; // SDL's own, once the window is there

// The commands' US places by X keycode, which SDL gives as the scancode under X, and under
// Wayland too (XKB's keycodes).
const UsPosition us_positions[6] = {{38, SDLK_a}, {39, SDLK_s}, {11, SDLK_2},
                                    {25, SDLK_w}, {33, SDLK_p}, {41, SDLK_f}};

// Classic SDL connects to X twice, and closes the first connection before it opens the second.
// An X server with no other client then resets (Xvfb or xinit's Xorg, as started by xvfb-run or
// startx) and on a busy machine drops the second connection in its reset: SDL cannot start. A
// connection held from before SDL starts keeps the server from resetting; the watchdog's pinger
// asks the display on it later.
static void hold_x_server()
{
    if (!std::getenv("DISPLAY"))
        return;
    x_held = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x_held)) {
        xcb_disconnect(x_held);
        x_held = nullptr;
    }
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

// Whether the server has closed an X connection, though Xlib has not read to its end yet.
static bool connection_cut(int fd)
{
    pollfd end = {fd, POLLRDHUP, 0};
    return fd >= 0 && poll(&end, 1, 0) == 1 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// An X request refused. A window gone from under the program with SDL's connection cut (xkill,
// a compositor's Xwayland stopping) is the display lost: classic SDL's second connection meets
// it as an error before the first meets the end. A window gone while every connection stands
// was taken away by another client, from a display that answers: the error is its answer.
// Anything else (a GL context the server will not make, when Mesa could not load its driver,
// say) is the server's refusal; Xlib's own handler would end the program with a page of its
// own. Installed before SDL starts, it is what SDL's handler passes on to for the errors SDL
// leaves alone.
static int request_refused(Display *display, XErrorEvent *error)
{
    if (error->error_code == BadWindow || error->error_code == BadDrawable) {
        if (connection_cut(ConnectionNumber(display)) || connection_cut(sdl_x_connections[0]) ||
            connection_cut(sdl_x_connections[1]))
            display_lost(display);
        end_in_xlib("Finestra tolta da un altro programma del display " +
                    printable(DisplayString(display)));
    }
    char text[160] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    end_in_xlib(std::string("Errore del server X: ") + printable(text));
}

void x_guard_start()
{
    hold_x_server();
    XSetErrorHandler(request_refused);
}

void x_guard_window()
{
    XSetIOErrorHandler(display_lost); // Xlib's, for every X connection: SDL's too
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) > 0 && info.subsystem == SDL_SYSWM_X11) {
        sdl_x_connections[0] = ConnectionNumber(info.info.x11.display);
        if (info.info.x11.gfxdisplay) // classic SDL's second
            sdl_x_connections[1] = ConnectionNumber(info.info.x11.gfxdisplay);
    }
}

// A round trip on the connection held from start-up.
bool x_answers()
{
    if (!x_held || xcb_connection_has_error(x_held))
        return false;
    xcb_get_input_focus_reply_t *reply =
        xcb_get_input_focus_reply(x_held, xcb_get_input_focus(x_held), nullptr);
    if (!reply)
        return false; // the display has gone: the program's own connection will say so
    std::free(reply);
    return true;
}
