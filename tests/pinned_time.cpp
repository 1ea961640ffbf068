// SPDX-License-Identifier: MIT
// Preloaded into the program by the end-to-end tests: time() answers DRALLEN_PINNED_TIME, so the
// field drawn from srand(time(NULL)) is the one the test chose and can be drawn again.
#include <cstdlib>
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
