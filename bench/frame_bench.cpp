// SPDX-License-Identifier: MIT
// Frames per second of the program's own frame function, for each draw style, lit and unlit.
#include "renderer.h"
#include "sphere_field.h"

#include <benchmark/benchmark.h>

#include <SDL.h>
#include <GL/gl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The clock stands still: no roll step after the first and no report line among the results.
extern "C" Uint32 __wrap_SDL_GetTicks()
{
    return 0;
}

namespace {

Sfera pinned[NUM_SFERE]; // the field every run starts from

void frame(benchmark::State &state, unsigned style, bool lit)
{
    std::memcpy(sfere, pinned, sizeof sfere);
    set_style(style);
    if (lit)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    for (auto _ : state)
        drawGLScene();
    state.counters["fps"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (SDL_Init(SDL_INIT_VIDEO) < 0 ||
        !SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL)) {
        std::fprintf(stderr, "no GL window: %s\n", SDL_GetError());
        return 1;
    }
    initGL();
    glMatrixMode(GL_MODELVIEW);
    std::srand(1);
    if (!build_field())
        return 1;
    std::memcpy(pinned, sfere, sizeof pinned);
    benchmark::AddCustomContext("field", "srand(1), 640x480");
    const struct {
        const char *name;
        unsigned style;
        bool lit;
    } runs[] = {{"solid_lit", GLU_FILL, true},     {"solid_unlit", GLU_FILL, false},
                {"wireframe_lit", GLU_LINE, true}, {"wireframe_unlit", GLU_LINE, false},
                {"points_lit", GLU_POINT, true},   {"points_unlit", GLU_POINT, false}};
    // Software GL renders on threads of its own: wall-clock time is what a frame costs.
    for (const auto &r : runs)
        benchmark::RegisterBenchmark(r.name, frame, r.style, r.lit)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SDL_Quit();
    return 0;
}
