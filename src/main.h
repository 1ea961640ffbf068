// SPDX-License-Identifier: MIT
// The keyboard commands of the running program.
#pragma once

#include <SDL.h>

extern bool toggle_light_2; // true while light 2 is off

void handle_key(SDLKey key);
