// SPDX-License-Identifier: MIT
// Link-time stand-ins for SDL's clock and buffer swap, so GL tests control time and see frames,
// and for GL's error query, so they can say GL is out of memory.
#pragma once

#include "picture.h"

#include <SDL.h>
#include <GL/gl.h>
#include <string>

extern bool fake_clock;     // SDL_GetTicks answers fake_ticks while true
extern Uint32 fake_ticks;   // ms since SDL start, as the program will see them
extern bool capture_frames; // read the back buffer at every swap into last_frame
extern Picture last_frame;
extern int swaps;            // buffer swaps since the process started
extern float z_at_last_swap; // depth of sphere 0 when the last frame was shown
extern std::string caption_at_last_swap;
extern void (*at_swap)();    // called at every swap, before the real one, where set
extern GLenum gl_error_said; // what glGetError answers, where not GL_NO_ERROR
extern int gl_error_queries; // glGetError calls since the process started

// The roll and report counters, SDL and GL live as long as the process, and a death test can
// only fork a process that has no GL threads yet: each case needs a process of its own, as
// ctest gives it.
void require_fresh_process();

// Opens the 640x480 GL window and sets GL up, as start-up does.
void open_gl_window();
std::string window_caption();
