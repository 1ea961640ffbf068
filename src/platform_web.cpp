// SPDX-License-Identifier: MIT
// The program's guards in a web browser: WebGL that may be missing, the browser's turn at each
// frame, and the keys' places.
#include "platform.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/em_js.h>
#include <emscripten/html5.h>
#include <iostream>

// The commands' US places by USB code, which the browser's SDL gives as the scancode from the
// key's place as the browser names it (KeyA), whatever the layout puts there.
const UsPosition us_positions[6] = {{4, SDLK_a},  {22, SDLK_s}, {31, SDLK_2},
                                    {26, SDLK_w}, {19, SDLK_p}, {9, SDLK_f}};

// A page has no signals, streams to open or display that can go away.
void guard_start() {}

std::string init_failure_here()
{
    return "";
}

// SDL gives the canvas even where the browser refused WebGL: GL calls would then fail.
std::string window_failure(bool mode_set)
{
    if (!mode_set)
        return "Impossibile aprire la finestra OpenGL: " + printable(SDL_GetError());
    if (emscripten_webgl_get_current_context() == 0)
        return "Impossibile aprire la finestra OpenGL: il browser non dà WebGL";
    return "";
}

void guard_window() {}

// The page shows standard error under the canvas, as a terminal would.
void say_failure(const std::string &line)
{
    std::cerr << line << std::endl;
}

bool quit_requested()
{
    return false;
}

// The browser's turn, until its next animation frame: the frame just drawn is shown then, and
// the next is drawn for the one after, never over it unseen. A hidden page has no animation
// frames: it waits until it is shown again, with SDL's clock held still meanwhile, so that the
// roll goes on where it was and a rate line counts only the time the page could be seen.
// The body is JavaScript, which clang-format would take for C++.
// clang-format off
EM_ASYNC_JS(void, wait_for_animation_frame, (), {
    for (;;) {
        if (document.hidden) {
            const hidden_at = Date.now();
            await new Promise((resolve) => {
                const shown = () => {
                    if (document.hidden)
                        return;
                    document.removeEventListener('visibilitychange', shown);
                    resolve();
                };
                document.addEventListener('visibilitychange', shown);
            });
            SDL.startTime += Date.now() - hidden_at;
        }
        const drawn = await new Promise((resolve) => {
            const hidden = () => {
                if (!document.hidden)
                    return;
                cancelAnimationFrame(frame);
                document.removeEventListener('visibilitychange', hidden);
                resolve(false);
            };
            const frame = requestAnimationFrame(() => {
                document.removeEventListener('visibilitychange', hidden);
                resolve(true);
            });
            document.addEventListener('visibilitychange', hidden);
        });
        if (drawn)
            return;
    }
});
// clang-format on

// The page draws and takes its keys only when the program gives the browser its turn.
void frame_shown()
{
    wait_for_animation_frame();
}
