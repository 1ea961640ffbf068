// SPDX-License-Identifier: MIT
// The keyboard commands of the running program.
#pragma once

#include <SDL.h>

extern bool toggle_light_2; // true while light 2 is off

// The key a key-down event stands for: SDL's symbol, or, where the keyboard's layout has no such
// Latin letter or digit, the key of a US keyboard in the same place.
SDLKey command_key(const SDL_keysym &key);
void handle_key(SDLKey key);
