// SPDX-License-Identifier: MIT
// Wayland's room of the POSIX guards: the round trip the watchdog's pinger makes to the
// compositor, through libwayland on a connection of the program's own, apart from SDL's.
#include "platform_display.h"

#include <dlfcn.h>

struct wl_display;
static wl_display *compositor = nullptr;         // the program's own connection
static int (*roundtrip)(wl_display *) = nullptr; // libwayland's wl_display_roundtrip
static bool connection_tried = false;            // once: a compositor that refused stays so

// libwayland is loaded here, after a quit, and only on Wayland: nothing of it at start-up. It
// finds the compositor as SDL did: WAYLAND_DISPLAY (wayland-0 by default), in XDG_RUNTIME_DIR
// unless it is a path.
bool wayland_answers()
{
    if (!connection_tried) {
        connection_tried = true;
        void *library = dlopen("libwayland-client.so.0", RTLD_NOW);
        auto connect = library ? reinterpret_cast<wl_display *(*)(const char *)>(
                                     dlsym(library, "wl_display_connect"))
                               : nullptr;
        roundtrip =
            library
                ? reinterpret_cast<int (*)(wl_display *)>(dlsym(library, "wl_display_roundtrip"))
                : nullptr;
        compositor = connect && roundtrip ? connect(nullptr) : nullptr;
    }
    // A sync and its done: one answer, however the compositor's events come in.
    return compositor && roundtrip(compositor) >= 0;
}
