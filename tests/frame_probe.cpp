// SPDX-License-Identifier: MIT
// Link-time stand-ins for SDL_GetTicks and SDL_GL_SwapBuffers (-Wl,--wrap).
#include "frame_probe.h"

#include "renderer.h"
#include "sphere_field.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// Puts the tests between the program and SDL and GL: calls to the clock, the buffer swap and the
// error query land in the __wrap_ functions, which answer from or record into these globals and
// reach the library through the __real_ names. A test sets the globals first, then lets the
// program draw; each swap refreshes what it can check.
bool fake_clock = true;
Uint32 fake_ticks = 0;
bool capture_frames = false;
Picture last_frame;
int swaps = 0;
float z_at_last_swap = 0;
std::string caption_at_last_swap;
void (*at_swap)() = nullptr;
GLenum gl_error_said = GL_NO_ERROR;
int gl_error_queries = 0;

extern "C" Uint32 __real_SDL_GetTicks();
extern "C" Uint32 __wrap_SDL_GetTicks()
{
    return fake_clock ? fake_ticks : __real_SDL_GetTicks();
}

extern "C" void __real_SDL_GL_SwapBuffers();
extern "C" void __wrap_SDL_GL_SwapBuffers()
{
    swaps++;
    z_at_last_swap = sfere[0].z;
    caption_at_last_swap = window_caption();
    if (capture_frames) {
        Picture &p = last_frame;
        p.width = 640;
        p.height = 480;
        std::vector<unsigned char> rows(640 * 480 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Read before the real swap, since the back buffer's contents are undefined after it.
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        p.rgb.resize(rows.size());
        // Picture row 0 is therefore GL row 479.
        for (int y = 0; y < 480; y++) // GL counts rows from the bottom
            std::copy_n(&rows[std::size_t(479 - y) * 640 * 3], 640 * 3,
                        &p.rgb[std::size_t(y) * 640 * 3]);
    }
    // Runs after the capture, so the hook can already look at last_frame.
    if (at_swap)
        at_swap();
    __real_SDL_GL_SwapBuffers();
}

#ifdef _WIN32
// opengl32.dll's functions are called through their import addresses, which are what is wrapped.
extern "C" GLenum(APIENTRY *__real___imp_glGetError)();
#define __real_glGetError __real___imp_glGetError
#else
extern "C" GLenum __real_glGetError();
#endif

extern "C" GLenum APIENTRY __wrap_glGetError()
{
    gl_error_queries++;
    // Asked even when the answer is faked, so a real pending error is still cleared.
    GLenum real = __real_glGetError();
    return gl_error_said != GL_NO_ERROR ? gl_error_said : real;
}

#ifdef _WIN32
extern "C" {
GLenum(APIENTRY *__wrap___imp_glGetError)() = __wrap_glGetError;
}
#endif

void require_fresh_process()
{
    // A failed ASSERT returns from this function only; the calling test carries on unless it
    // checks for fatal failures.
    ASSERT_EQ(SDL_WasInit(SDL_INIT_EVERYTHING), 0u)
        << "this case needs a process of its own: run it alone (ctest -R, or --gtest_filter)";
}

void open_gl_window()
{
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Must precede SDL_SetVideoMode, which creates the context from these attributes.
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    ASSERT_NE(SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL), nullptr) << SDL_GetError();
    initGL();
    glMatrixMode(GL_MODELVIEW);
}

std::string window_caption()
{
    char *title = nullptr, *icon = nullptr;
    SDL_WM_GetCaption(&title, &icon);
    return title ? title : "";
}
