// SPDX-License-Identifier: MIT
// The link-time stand-ins of the tests of the program's own main: SDL's queue, clock, drivers,
// errors and shut-down, GL's strings, the C library's time and pauses, the thread of the pinger
// and the X connection it asks, each passing to the real one unless a test says otherwise.
#include "shell_fixture.h"

// Under the linker's --wrap option the program's calls land in the __wrap_ functions, and __real_
// reaches the library. What they do hangs on globals a test sets before run_program; at their
// defaults most calls go straight through, though time is pinned throughout and a new thread
// starts by way of started_thread. The count in swaps decides when hooks run and events are
// queued.
extern "C" int __real_SDL_PollEvent(SDL_Event *event);
extern "C" int __wrap_SDL_PollEvent(SDL_Event *event)
{
    if (swaps == 1 && at_first_frame) {
        void (*once)() = at_first_frame;
        at_first_frame = nullptr;
        once();
    }
    // The -1 in swaps_at_push makes this happen once, and the stored count lets tests tell how
    // many frames followed. With push_after_frames at 2, the first poll after the second swap
    // queues everything before the real poll looks.
    if (swaps_at_push < 0 && swaps == push_after_frames) {
        swaps_at_push = swaps;
        for (SDL_Event &e : to_push)
            SDL_PushEvent(&e);
    }
    return __real_SDL_PollEvent(event);
}

// Pinned without condition, so a test can rebuild the same field from pinned_time.
extern "C" std::time_t __wrap_time(std::time_t *t)
{
    if (t)
        *t = pinned_time;
    return pinned_time;
}

extern "C" GLUquadric *__real_gluNewQuadric();
extern "C" GLUquadric *__wrap_gluNewQuadric()
{
    return no_quadrics ? nullptr : __real_gluNewQuadric();
}

extern "C" char *__real_SDL_VideoDriverName(char *name, int length);
extern "C" char *__wrap_SDL_VideoDriverName(char *name, int length)
{
    if (!driver_name)
        return __real_SDL_VideoDriverName(name, length);
    std::snprintf(name, std::size_t(length), "%s", driver_name);
    return name;
}

extern "C" const GLubyte *__real_glGetString(GLenum name);
extern "C" const GLubyte *__wrap_glGetString(GLenum name)
{
    // A set version wins over no_version, which nulls every other string too.
    if (version && name == GL_VERSION)
        return reinterpret_cast<const GLubyte *>(version);
    return no_version ? nullptr : __real_glGetString(name);
}

extern "C" char *__real_SDL_GetError();
extern "C" char *__wrap_SDL_GetError()
{
    return sdl_error ? const_cast<char *>(sdl_error) : __real_SDL_GetError();
}

// The order of the program's first X connection and SDL's start.

extern "C" int __real_SDL_Init(Uint32 flags);
extern "C" int __wrap_SDL_Init(Uint32 flags)
{
    // Counted before init_fails is looked at, so a failed start still has its place in the order.
    sdl_init_at = ++calls_in_order;
    return init_fails ? -1 : __real_SDL_Init(flags);
}

extern "C" xcb_connection_t *__real_xcb_connect(const char *name, int *screen);
extern "C" xcb_connection_t *__wrap_xcb_connect(const char *name, int *screen)
{
    // Zero means none yet: later connections leave the first one's place alone.
    if (!held_connection_at)
        held_connection_at = ++calls_in_order;
    return __real_xcb_connect(name, screen);
}

// The signals a thread the program starts (its pinger) has blocked as it begins.
static void *(*started_thread_body)(void *) = nullptr;
static void *started_thread(void *arg)
{
    pthread_sigmask(SIG_BLOCK, nullptr, &started_thread_mask);
    started_thread_mask_taken = true;
    void *result = started_thread_body(arg);
    pinger_ended = true;
    return result;
}

extern "C" int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*body)(void *), void *arg);
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*body)(void *), void *arg)
{
    started_thread_body = body;
    started_thread_stack = 0;
    if (attr)
        pthread_attr_getstacksize(attr, &started_thread_stack);
    return __real_pthread_create(thread, attr, started_thread, arg);
}

// A user's system has the shared libraries' versioned names alone: the unversioned ones come
// with their development packages.
extern "C" void *__real_dlopen(const char *name, int flags);
extern "C" void *__wrap_dlopen(const char *name, int flags)
{
    const std::size_t length = name ? std::strlen(name) : 0;
    if (length > 3 && std::strcmp(name + length - 3, ".so") == 0)
        return nullptr;
    return __real_dlopen(name, flags);
}

// The pauses the program asks for, in ms, where they are recorded.
extern "C" int __wrap_nanosleep(const timespec *length, timespec *left)
{
    if (record_pauses) {
        // Whole milliseconds, rounded down: 49.9 ms counts as 49, under a 50 ms limit.
        long ms = length->tv_sec * 1000 + length->tv_nsec / 1000000;
        pauses++;
        if (ms < shortest_pause_ms)
            shortest_pause_ms = ms;
    }
    return __real_nanosleep(length, left);
}

// A GL driver that frees its own state at exit, registering the handler as the window's GL is
// made, as Mesa's llvmpipe does for its JIT on riscv64.
static void gl_driver_exit()
{
    gl_driver_gone = true;
}

extern "C" SDL_Surface *__real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
extern "C" SDL_Surface *__wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    SDL_Surface *window = no_window ? nullptr : __real_SDL_SetVideoMode(width, height, bpp, flags);
    if (window && gl_driver_exits)
        std::atexit(gl_driver_exit);
    return window;
}

extern "C" void __real_SDL_Quit();
extern "C" void __wrap_SDL_Quit()
{
    if (gl_driver_gone)
        std::fprintf(stderr, "SDL shut down after the GL driver's exit handler\n");
    if (in_sdl_quit) {
        void (*once)() = in_sdl_quit;
        in_sdl_quit = nullptr;
        once();
    }
    __real_SDL_Quit();
}

extern "C" int __real_clock_gettime(clockid_t clock, timespec *now);
extern "C" int __wrap_clock_gettime(clockid_t clock, timespec *now)
{
    if (clock != CLOCK_MONOTONIC || pinned_monotonic_ms < 0)
        return __real_clock_gettime(clock, now);
    if (signal_in_clock) {
        int signal = signal_in_clock;
        signal_in_clock = 0;
        std::raise(signal);
    }
    now->tv_sec = pinned_monotonic_ms / 1000;
    now->tv_nsec = pinned_monotonic_ms % 1000 * 1000000;
    return 0;
}

extern "C" int __real_setitimer(int which, const itimerval *value, itimerval *old);
extern "C" int __wrap_setitimer(int which, const itimerval *value, itimerval *old)
{
    if (pinned_monotonic_ms < 0)
        return __real_setitimer(which, value, old);
    // On a pinned clock no timer is armed, so SIGALRM comes only when a test raises it; old is
    // left unwritten.
    if (which == ITIMER_REAL)
        timers_set.push_back(*value);
    return 0;
}

extern "C" xcb_get_input_focus_reply_t *
__real_xcb_get_input_focus_reply(xcb_connection_t *c, xcb_get_input_focus_cookie_t cookie,
                                 xcb_generic_error_t **e);
extern "C" xcb_get_input_focus_reply_t *
__wrap_xcb_get_input_focus_reply(xcb_connection_t *c, xcb_get_input_focus_cookie_t cookie,
                                 xcb_generic_error_t **e)
{
    // A loop, because pause returns after any signal handler has run.
    while (pinger_silent)
        pause();
    xcb_get_input_focus_reply_t *reply = __real_xcb_get_input_focus_reply(c, cookie, e);
    // A null reply is no answer, so it is not counted.
    if (reply)
        round_trips++;
    return reply;
}
