// SPDX-License-Identifier: MIT
// Stand-ins for the rooms of X and Wayland, for the POSIX guards and main built where there is
// neither (macOS with sdl12-compat, say): nothing held, nothing asked, so the watchdog sees only
// frames and steps out; no key places known, so only the typed characters and SDL's symbols act.
#include "platform.h"
#include "platform_display.h"

const UsPosition us_positions[6] = {};

void x_guard_start() {}

void x_guard_window() {}

bool x_answers()
{
    return false;
}

bool wayland_answers()
{
    return false;
}
