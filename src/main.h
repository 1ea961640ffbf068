// SPDX-License-Identifier: MIT
// The keyboard commands of the running program, and its guard on the standard streams.
#pragma once

#include <SDL.h>

extern bool toggle_light_2; // true while light 2 is off

// Opens /dev/null on whichever of descriptors 0, 1 and 2 is closed.
void open_standard_streams();
void handle_key(SDLKey key);
