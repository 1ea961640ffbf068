// SPDX-License-Identifier: MIT
// Drallen: fifty lit spheres fly at the viewer in a view that rolls ever faster.
#include "main.h"

#include "platform.h"
#include "renderer.h"
#include "sphere_field.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

bool toggle_light_2 = true; // true while light 2 is off, as initGL leaves it

// The failures of start-up. SDL is shut down first: a text-terminal driver then gives the
// terminal back, and the line stays on it.
[[noreturn]] static void die(const std::string &line)
{
    SDL_Quit();
    say_failure(line);
    std::exit(1);
}

static bool latin(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

static SDLKey us_position(Uint8 scancode)
{
    for (const auto &p : us_positions)
        if (p.scancode == scancode)
            return p.key;
    return SDLK_UNKNOWN;
}

// The key a command is matched on. Keys off the letters and digits (Escape, the keypad) are
// SDL's symbols. On those, the character the layout puts there now: SDL's symbol can be the
// first group's, or (SDL 1.2 on SDL2) the layout's at the first key press. Shift and Caps Lock
// only change its case; with Ctrl held there is no character, and the symbol stands. Where the
// layout has no Latin letter or digit on the key, the key of a US keyboard in its place; where
// that place is not known either (Wine makes up scan codes for keys it cannot place), the
// symbol SDL gives, if it is a letter or digit.
SDLKey command_key(const SDL_keysym &key)
{
    const bool world = key.sym >= SDLK_WORLD_0 && key.sym <= SDLK_WORLD_95;
    if (!latin(key.sym) && !world && key.sym != SDLK_UNKNOWN)
        return key.sym;
    unsigned typed = key.unicode >= 'A' && key.unicode <= 'Z' ? key.unicode + 32u : key.unicode;
    if (latin(typed))
        return SDLKey(typed);
    if (typed >= 0x80 || !latin(key.sym)) {
        SDLKey placed = us_position(key.scancode);
        return placed == SDLK_UNKNOWN && latin(key.sym) ? key.sym : placed;
    }
    return key.sym;
}

// Keys are SDL key symbols, so Shift, Ctrl and Caps Lock change nothing.
void handle_key(SDLKey key)
{
    switch (key) {
    case SDLK_ESCAPE:
        std::exit(0);
    case SDLK_a:
        glEnable(GL_LIGHTING);
        break;
    case SDLK_s:
        glDisable(GL_LIGHTING);
        break;
    case SDLK_2:
        toggle_light_2 = !toggle_light_2;
        if (toggle_light_2)
            glDisable(GL_LIGHT2);
        else
            glEnable(GL_LIGHT2);
        break;
    case SDLK_w:
        set_style(GLU_LINE);
        break;
    case SDLK_p:
        set_style(GLU_POINT);
        break;
    case SDLK_f:
        set_style(GLU_FILL);
        break;
    default:
        break;
    }
}

int main(int argc, char *argv[])
{
    (void)argc; // no options
    (void)argv;
    int done = 0;
    SDL_Event event;

    guard_start();
    // No parachute: SDL's would shut SDL down inside the handler of a crash, and hang there.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_NOPARACHUTE) < 0)
        die(init_failure());
    SDL_WM_SetCaption("Drallen", "");
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    bool mode_set = SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL) != nullptr;
    std::string refused = window_failure(mode_set);
    if (!refused.empty())
        die(refused);
    // Registered after the GL driver's own exit handlers (Mesa's JIT on riscv64 is freed in one),
    // so that it runs before them: exit handlers run newest first.
    std::atexit(SDL_Quit);
    guard_window();
    SDL_EnableUNICODE(1); // the character of each key, as its layout has it now
    initGL();
    glMatrixMode(GL_MODELVIEW);
    std::srand(unsigned(std::time(nullptr)));
    if (!build_field())
        die("Memoria insufficiente per le sfere");
    const GLubyte *version = glGetString(GL_VERSION);
    std::cout << (version ? printable(reinterpret_cast<const char *>(version))
                          : "versione GL sconosciuta")
              << std::endl;

    // done is read only here, so a quit still lets the queue drain and one more frame show.
    while (!done) {
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_KEYDOWN)
                handle_key(command_key(event.key.keysym));
            else if (event.type == SDL_QUIT)
                done = 1;
            else if (event.type == SDL_VIDEORESIZE) // a compositor's tiling, say
                fit_viewport(event.resize.w, event.resize.h);
        }
        if (quit_requested())
            done = 1;
        drawGLScene();
        frame_shown();
        if (gl_out_of_memory)
            die("Memoria insufficiente per OpenGL");
    }
    return 0;
}
