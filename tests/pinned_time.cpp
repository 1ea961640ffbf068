// SPDX-License-Identifier: MIT
// Preloaded into the program by the end-to-end tests: time() answers DRALLEN_PINNED_TIME, so the
// field drawn from srand(time(NULL)) is the one the test chose and can be drawn again; and where
// DRALLEN_SLOW_SWAP_MS is set, each buffer swap first waits that long, as on a display slow to
// take each frame (X over a slow link).
#include <cstdlib>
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

extern "C" void SDL_GL_SwapBuffers()
{
    static const char *slow = std::getenv("DRALLEN_SLOW_SWAP_MS");
    static auto swap = reinterpret_cast<void (*)()>(dlsym(RTLD_NEXT, "SDL_GL_SwapBuffers"));
    if (slow) {
        long ms = std::strtol(slow, nullptr, 10);
        timespec left = {ms / 1000, ms % 1000 * 1000000};
        while (nanosleep(&left, &left) != 0) {
        }
    }
    swap();
}
