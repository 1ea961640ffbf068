// SPDX-License-Identifier: MIT
// Preloaded into the program by the end-to-end tests: time() answers DRALLEN_PINNED_TIME, so the
// field drawn from srand(time(NULL)) is the one the test chose and can be drawn again; and where
// DRALLEN_SLOW_SWAP_MS is set, each buffer swap first waits that long, as on a display slow to
// take each frame (X over a slow link). For the browser's tests: where DRALLEN_RAND is "musl",
// rand() draws as the C library of the browser build does, so one seed gives the page's field; and
// where DRALLEN_PICTURE names a file, frame DRALLEN_PICTURE_FRAME (the first by default) is written
// there (binary PPM) and the program ends (or, with DRALLEN_PICTURE_SHOWN, stops with that frame
// on the screen); where DRALLEN_MS_PER_FRAME is set, SDL's clock reads that many ms for each
// frame begun.
#include <GL/gl.h>
#include <SDL.h>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <time.h>

extern "C" time_t time(time_t *t) noexcept
{
    const char *pinned = std::getenv("DRALLEN_PINNED_TIME");
    timespec now{};
    if (pinned)
        now.tv_sec = time_t(std::strtoll(pinned, nullptr, 10));
    else
        clock_gettime(CLOCK_REALTIME, &now);
    if (t)
        *t = now.tv_sec;
    return now.tv_sec;
}

static std::uint64_t musl_seed; // musl's generator: a 64-bit LCG, its top 31 bits drawn

static bool musl_rand()
{
    static const char *which = std::getenv("DRALLEN_RAND");
    return which && std::strcmp(which, "musl") == 0;
}

extern "C" void srand(unsigned seed) noexcept
{
    static auto real = reinterpret_cast<void (*)(unsigned)>(dlsym(RTLD_NEXT, "srand"));
    musl_seed = seed - 1;
    real(seed);
}

extern "C" int rand() noexcept
{
    static auto real = reinterpret_cast<int (*)()>(dlsym(RTLD_NEXT, "rand"));
    if (!musl_rand())
        return real();
    musl_seed = 6364136223846793005ULL * musl_seed + 1;
    return int(musl_seed >> 33);
}

static int frame = 1; // the frame being drawn, counted from 1

extern "C" Uint32 SDL_GetTicks()
{
    static const char *per_frame = std::getenv("DRALLEN_MS_PER_FRAME");
    static auto real = reinterpret_cast<Uint32 (*)()>(dlsym(RTLD_NEXT, "SDL_GetTicks"));
    return per_frame ? Uint32(frame * std::strtol(per_frame, nullptr, 10)) : real();
}

// Where DRALLEN_PICTURE_SHOWN is set, the frame written is then swapped onto the screen as the
// program would, and the program stops itself there (SIGSTOP), the frame held in its window for
// the test to read.
static bool write_picture(const char *file)
{
    static unsigned char rgb[640 * 480 * 3];
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    FILE *out = std::fopen(file, "wb");
    if (!out)
        std::_Exit(3);
    std::fprintf(out, "P6\n640 480\n255\n");
    for (int y = 479; y >= 0; y--) // GL's rows run bottom up
        std::fwrite(rgb + y * 640 * 3, 1, 640 * 3, out);
    if (std::fclose(out) != 0)
        std::_Exit(3);
    if (!std::getenv("DRALLEN_PICTURE_SHOWN"))
        std::_Exit(0);
    return true;
}

extern "C" void SDL_GL_SwapBuffers()
{
    static const char *picture = std::getenv("DRALLEN_PICTURE");
    static const char *at = std::getenv("DRALLEN_PICTURE_FRAME");
    const bool held = picture && frame == (at ? std::atoi(at) : 1) && write_picture(picture);
    frame++;
    static const char *slow = std::getenv("DRALLEN_SLOW_SWAP_MS");
    static auto swap = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (slow) {
        long ms = std::strtol(slow, nullptr, 10);
        timespec left = {ms / 1000, ms % 1000 * 1000000};
        while (nanosleep(&left, &left) != 0) {
        }
    }
    swap();
    if (held) {
        glFinish();
        std::raise(SIGSTOP);
    }
}
