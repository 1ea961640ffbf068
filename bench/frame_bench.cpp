// SPDX-License-Identifier: MIT
// The program's frame function against a bare loop of the same GL, GLU and SDL calls on the same
// pinned field: the time of a frame of each, and their ratio, per draw style and lighting.
#include "renderer.h"
#include "sphere_field.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif
#include <vector>

// The clock stands still: the roll makes no step and no report comes, as in most frames.
extern "C" Uint32 __wrap_SDL_GetTicks()
{
    return 0;
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr int frames_per_block = 25;
constexpr int repetitions = 7;
constexpr double warm_up_seconds = 3; // glibc and the GL driver fault their memory in first

Sfera pinned[NUM_SFERE]; // the field every block starts from
Sfera bare[NUM_SFERE];   // the bare loop's own copy of it

// What drawGLScene asks of GL, GLU and SDL in a frame with no roll step and no report, and
// the same motion, so that both draw the same pictures.
void bare_frame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (const Sfera &s : bare) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(s.x, s.y, s.z);
        gluQuadricDrawStyle(s.quadric, s.style);
        const GLfloat colour[] = {float(s.color[0] / 255.0), float(s.color[1] / 255.0),
                                  float(s.color[2] / 255.0), 1.0f};
        glMaterialfv(GL_FRONT, GL_AMBIENT, colour);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
        glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
        glMaterialf(GL_FRONT, GL_SHININESS, 25.0f);
        gluSphere(s.quadric, s.radius, s.slices, s.stacks);
    }
    SDL_GL_SwapBuffers();
    for (Sfera &s : bare) {
        s.z = float(s.z + 0.01);
        if (s.z > 0)
            s.z = -20.0f;
    }
}

void program_frame()
{
    drawGLScene();
}

struct Mode {
    const char *name;
    unsigned style;
    bool lit;
};
const Mode modes[] = {{"solid_lit", GLU_FILL, true},     {"solid_unlit", GLU_FILL, false},
                      {"wireframe_lit", GLU_LINE, true}, {"wireframe_unlit", GLU_LINE, false},
                      {"points_lit", GLU_POINT, true},   {"points_unlit", GLU_POINT, false}};

#ifdef _WIN32
PROCESS_MEMORY_COUNTERS memory()
{
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}
#endif

// Windows counts all page faults, as the minor ones are on Linux.
long minor_faults()
{
#ifdef _WIN32
    return long(memory().PageFaultCount);
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
#endif
}

long faults_in_block; // page faults the last block took, per frame

// Milliseconds a frame over one block, from the pinned field.
double block(void (*frame)(), const Mode &m)
{
    std::memcpy(sfere, pinned, sizeof sfere);
    std::memcpy(bare, pinned, sizeof bare);
    set_style(m.style);
    for (Sfera &s : bare)
        s.style = m.style;
    if (m.lit)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    glFinish(); // the previous block's frames are done before the clock starts
    long faults = minor_faults();
    auto start = Clock::now();
    for (int i = 0; i < frames_per_block; i++)
        frame();
    glFinish();
    faults_in_block = (minor_faults() - faults) / frames_per_block;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
           frames_per_block;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long resident_kb()
{
#ifdef _WIN32
    return long(memory().WorkingSetSize / 1024);
#else
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmRSS:" && status >> kb)
            break;
    return kb;
#endif
}

} // namespace

int main(int, char *[]) // as SDL's main-entry wrapper on Windows calls it
{
#ifndef _WIN32
    // As the program asks at start-up: SDL 1.2 on SDL2 draws straight into the window.
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 0);
#endif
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
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    const SDL_version *v = SDL_Linked_Version();
    std::printf("# SDL %d.%d.%d (%s), %s, field srand(1), %d frames a block, %d blocks\n", v->major,
                v->minor, v->patch, driver, glGetString(GL_RENDERER), frames_per_block,
                repetitions);

    auto warm_until = Clock::now() + std::chrono::duration<double>(warm_up_seconds);
    while (Clock::now() < warm_until)
        for (const Mode &m : modes) {
            block(program_frame, m);
            block(bare_frame, m);
        }

    // Program and bare loop take turns, in alternating order, so drift falls on both alike.
    std::vector<double> own[6], base[6], ratio[6], faults[6];
    for (int r = 0; r < repetitions; r++)
        for (int i = 0; i < 6; i++) {
            double a, b;
            if (r % 2 == 0) {
                a = block(program_frame, modes[i]);
                faults[i].push_back(double(faults_in_block));
                b = block(bare_frame, modes[i]);
            } else {
                b = block(bare_frame, modes[i]);
                a = block(program_frame, modes[i]);
                faults[i].push_back(double(faults_in_block));
            }
            own[i].push_back(a);
            base[i].push_back(b);
            ratio[i].push_back(a / b);
        }
    std::printf("%-16s %12s %12s %8s %14s\n", "mode", "program ms", "bare ms", "ratio",
                "faults/frame");
    for (int i = 0; i < 6; i++)
        std::printf("%-16s %12.3f %12.3f %8.3f %14.0f\n", modes[i].name, median(own[i]),
                    median(base[i]), median(ratio[i]), median(faults[i]));
    std::printf("resident_kb %ld\n", resident_kb());
    SDL_Quit();
    return 0;
}
