// SPDX-License-Identifier: MIT
// The keyboard commands of the running program, its guard on the standard streams, and how it
// shows text from outside.
#pragma once

#include <SDL.h>
#include <string>

extern bool toggle_light_2; // true while light 2 is off

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed.
void open_standard_streams();
// The text with its control characters shown as \xNN.
std::string printable(const char *text);
void handle_key(SDLKey key);
