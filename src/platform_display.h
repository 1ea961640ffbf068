// SPDX-License-Identifier: MIT
// What the POSIX guards ask of the display system the window is on: X's room (platform_x11) and
// Wayland's (platform_wayland), which the build picks with the POSIX guards.
#pragma once

// X, before SDL starts: a connection of the program's own, held, and Xlib's handler of the
// requests the server refuses.
void x_guard_start();
// X, once the window is there: the connection lost ends the program with its line.
void x_guard_window();
// One round trip to the X server on the program's own connection; false where it has gone.
bool x_answers();
// One round trip to the compositor on a connection of the program's own, made at the first;
// false where there is none, or it has gone.
bool wayland_answers();
