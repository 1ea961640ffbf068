// SPDX-License-Identifier: MIT
// What guards the program against its platform: its streams, quit signals, display and drivers,
// and where its keys are.
// main calls these at start-up, at each frame and when SDL cannot give it a window.
#pragma once

#include <SDL.h>
#include <string>

// Before SDL starts: the standard streams, the quit signals and what the display may do.
void guard_start();
// The line to end with when SDL_Init has failed: the platform's own reason, or else SDL's.
std::string init_failure();
// Why SDL could not start, where the platform can tell better than SDL ("" where it cannot).
std::string init_failure_here();
// The line to end with when SDL gave no window worth drawing into ("" when it did).
std::string window_failure(bool mode_set);
// Once the window is there: the display going away ends the program with its line.
void guard_window();
// Where a user reads a failure line: standard error, or on Windows without a console a message box.
void say_failure(const std::string &line);

// The commands' keys on a US keyboard by their place, in the codes the platform's SDL gives as
// the scancode: for a key whose layout has no Latin letter or digit there.
struct UsPosition {
    Uint8 scancode;
    SDLKey key;
};
extern const UsPosition us_positions[6];

// A quit signal has come: the loop ends as on a close.
bool quit_requested();
// A frame shown or a step of the way out taken: the program is not held up by its display.
void frame_shown();

// POSIX: the watchdog's rule, apart from its clock and timer. After a quit signal it looks every
// look_ms; frozen_looks looks in a row with no sign of life say the display does not answer.
enum Verdict { keep_waiting, display_frozen, way_out_stuck };
constexpr long look_ms = 250;
constexpr int frozen_looks = 4;
constexpr long way_out_bound_ms = 30000; // however slow the machine, with the display answering
void watchdog_start(long now_ms, unsigned signs);
Verdict watchdog_look(long now_ms, unsigned signs);

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed (POSIX).
void open_standard_streams();
// The text with its control characters shown as \xNN.
std::string printable(const char *text);
