// SPDX-License-Identifier: MIT
// The program's start-up, main loop and keys, run in this process with its clock, seed and
// event queue in the test's hands.
#include "field_fixture.h"
#include "frame_probe.h"
#include "main.h"
#include "platform.h"
#include "sphere_field.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <pthread.h>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

// Last, and its min and max macros taken back: the standard headers declare functions of those
// names.
#include <X11/Xlibint.h> // XESetErrorString, for an error text of the test's own
#undef min
#undef max

int drallen_main(int argc, char *argv[]); // the program's main, renamed for this binary
// The POSIX guards' own state, which the pinger's tests set and read.
extern const char *display_kind;
extern std::atomic<unsigned> signs_of_life;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::vector<SDL_Event> to_push; // queued all at once when push_after_frames frames are shown
int push_after_frames = 0;
int swaps_at_push = -1;
bool no_quadrics = false;
bool no_version = false;
const char *driver_name = nullptr; // the video driver SDL is said to have, where set
const char *sdl_error = nullptr;   // what SDL_GetError says, where set
const char *version = nullptr;     // what GL says its version is, where set
bool init_fails = false;
bool no_window = false;
void (*at_first_frame)() = nullptr; // run in the program once its first frame is shown
const std::time_t pinned_time = 1234567;

SDL_Event key_down(SDLKey key)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event quit()
{
    SDL_Event e{};
    e.type = SDL_QUIT;
    return e;
}

// A program that never ends fails its case within a minute, whether it runs here or in a death
// test's child: SIGUSR1's default ends it (SIGALRM is the program's own watchdog's).
int run_program()
{
    sigevent end{};
    end.sigev_notify = SIGEV_SIGNAL;
    end.sigev_signo = SIGUSR1;
    timer_t guard;
    timer_create(CLOCK_MONOTONIC, &end, &guard);
    itimerspec in_a_minute{{0, 0}, {60, 0}};
    timer_settime(guard, 0, &in_a_minute, nullptr);
    char name[] = "drallen";
    char *argv[] = {name, nullptr};
    return drallen_main(1, argv);
}

} // namespace

extern "C" int __real_SDL_PollEvent(SDL_Event *event);
extern "C" int __wrap_SDL_PollEvent(SDL_Event *event)
{
    if (swaps == 1 && at_first_frame) {
        void (*once)() = at_first_frame;
        at_first_frame = nullptr;
        once();
    }
    if (swaps_at_push < 0 && swaps == push_after_frames) {
        swaps_at_push = swaps;
        for (SDL_Event &e : to_push)
            SDL_PushEvent(&e);
    }
    return __real_SDL_PollEvent(event);
}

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
int calls_in_order = 0;
int held_connection_at = 0, sdl_init_at = 0;

extern "C" int __real_SDL_Init(Uint32 flags);
extern "C" int __wrap_SDL_Init(Uint32 flags)
{
    sdl_init_at = ++calls_in_order;
    return init_fails ? -1 : __real_SDL_Init(flags);
}

extern "C" xcb_connection_t *__real_xcb_connect(const char *name, int *screen);
extern "C" xcb_connection_t *__wrap_xcb_connect(const char *name, int *screen)
{
    if (!held_connection_at)
        held_connection_at = ++calls_in_order;
    return __real_xcb_connect(name, screen);
}

// The signals a thread the program starts (its pinger) has blocked as it begins.
sigset_t started_thread_mask;
std::atomic<bool> started_thread_mask_taken{false};
void *(*started_thread_body)(void *) = nullptr;
void *started_thread(void *arg)
{
    pthread_sigmask(SIG_BLOCK, nullptr, &started_thread_mask);
    started_thread_mask_taken = true;
    return started_thread_body(arg);
}

extern "C" int __real_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*body)(void *), void *arg);
extern "C" int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                     void *(*body)(void *), void *arg)
{
    started_thread_body = body;
    return __real_pthread_create(thread, attr, started_thread, arg);
}

// The pauses the program asks for, in ms, where they are recorded.
std::atomic<bool> record_pauses{false};
std::atomic<int> pauses{0};
std::atomic<long> shortest_pause_ms{1000000};
extern "C" int __real_nanosleep(const timespec *length, timespec *left);
extern "C" int __wrap_nanosleep(const timespec *length, timespec *left)
{
    if (record_pauses) {
        long ms = length->tv_sec * 1000 + length->tv_nsec / 1000000;
        pauses++;
        if (ms < shortest_pause_ms)
            shortest_pause_ms = ms;
    }
    return __real_nanosleep(length, left);
}

extern "C" SDL_Surface *__real_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags);
extern "C" SDL_Surface *__wrap_SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags)
{
    return no_window ? nullptr : __real_SDL_SetVideoMode(width, height, bpp, flags);
}

extern "C" void __real_SDL_Quit();
void (*in_sdl_quit)() = nullptr; // what SDL's shut-down does first, where set
extern "C" void __wrap_SDL_Quit()
{
    if (in_sdl_quit) {
        void (*once)() = in_sdl_quit;
        in_sdl_quit = nullptr;
        once();
    }
    __real_SDL_Quit();
}

namespace {

struct Shell : testing::Test {
    void SetUp() override { require_fresh_process(); }
};

// The queue is drained whole before the last frame, the quit wherever it stands in it: keys
// queued behind a window manager's close still act.
TEST(ShellQueue, KeysAndQuitAllActBeforeTheOneLastFrame)
{
    const std::vector<SDL_Event> orders[] = {{key_down(SDLK_s), key_down(SDLK_w), quit()},
                                             {quit(), key_down(SDLK_s), key_down(SDLK_w)}};
    for (const std::vector<SDL_Event> &order : orders) {
        SCOPED_TRACE(order[0].type == SDL_QUIT ? "quit first" : "quit last");
        EXPECT_EXIT(
            {
                capture_frames = true;
                push_after_frames = 2;
                to_push = order;
                CaptureStdout();
                int status = run_program();
                std::string out = GetCapturedStdout();
                bool version_line = out.substr(0, out.find('\n')) ==
                                    reinterpret_cast<const char *>(glGetString(GL_VERSION));
                bool one_last_frame = swaps - swaps_at_push == 1;
                bool lit = glIsEnabled(GL_LIGHTING);
                bool wireframe = true;
                for (const Sfera &sphere : sfere)
                    wireframe = wireframe && sphere.style == unsigned(GLU_LINE);
                long tinted = last_frame.count([](Rgb p) { return !p.black() && !p.white(); });
                std::fprintf(stderr,
                             "status %d, one last frame %d, lit %d, wireframe %d, "
                             "%ld tinted pixels, caption %s, version line %d\n",
                             status, one_last_frame, lit, wireframe, tinted,
                             caption_at_last_swap.c_str(), version_line);
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            "^status 0, one last frame 1, lit 0, wireframe 1, 0 tinted pixels, caption Drallen, "
            "version line 1\n$");
    }
}

// The field comes from srand(time(NULL)): the same second gives the same field.
TEST_F(Shell, FieldIsSeededFromTheClock)
{
    to_push = {quit()};
    CaptureStdout();
    EXPECT_EQ(run_program(), 0);
    GetCapturedStdout();
    EXPECT_EQ(swaps, 1);
    Sfera seen[NUM_SFERE];
    std::memcpy(seen, sfere, sizeof seen);
    build_field_from_seed(unsigned(pinned_time));
    for (int i = 0; i < NUM_SFERE; i++) {
        EXPECT_EQ(seen[i].radius, sfere[i].radius);
        EXPECT_EQ(seen[i].x, sfere[i].x);
        EXPECT_EQ(seen[i].y, sfere[i].y);
        EXPECT_EQ(seen[i].slices, sfere[i].slices);
        EXPECT_EQ(std::memcmp(seen[i].color, sfere[i].color, 3), 0);
    }
}

TEST_F(Shell, EscapeEndsAtOnceEvenWithACloseQueuedBehind)
{
    push_after_frames = 3;
    to_push = {key_down(SDLK_ESCAPE), quit()};
    EXPECT_EXIT(
        {
            std::atexit(
                [] { std::fprintf(stderr, "frames after Escape: %d\n", swaps - swaps_at_push); });
            in_sdl_quit = [] { std::fprintf(stderr, "SDL shut down\n"); };
            run_program();
            std::fprintf(stderr, "main returned\n");
        },
        testing::ExitedWithCode(0), "^SDL shut down\nframes after Escape: 0\n$");
}

// A compositor's new size for the window reaches the picture: 1280 wide and 480 high gets the
// picture in the middle, with bars at the sides.
TEST_F(Shell, AResizeFitsThePictureToTheNewSize)
{
    SDL_Event resize{};
    resize.type = SDL_VIDEORESIZE;
    resize.resize.w = 1280;
    resize.resize.h = 480;
    push_after_frames = 2;
    to_push = {resize};
    EXPECT_EXIT(
        {
            at_swap = [] {
                if (swaps == 4) {
                    GLint v[4] = {};
                    glGetIntegerv(GL_VIEWPORT, v);
                    std::fprintf(stderr, "viewport %d %d %d %d\n", v[0], v[1], v[2], v[3]);
                    std::exit(0);
                }
            };
            run_program();
        },
        testing::ExitedWithCode(0), "^viewport 320 0 640 480\n$");
}

// A close ends the loop, and SDL is shut down on the way out, as after Escape: the display gets
// its window back.
TEST_F(Shell, ACloseShutsSDLDown)
{
    push_after_frames = 3;
    to_push = {quit()};
    EXPECT_EXIT(
        {
            in_sdl_quit = [] { std::fprintf(stderr, "SDL shut down\n"); };
            std::exit(run_program());
        },
        testing::ExitedWithCode(0), "^SDL shut down\n$");
}

// Every driver that shows no window ends the program at once, naming the driver asked for. SDL
// here reaches only some of them, so the name SDL gives is replaced; x11 itself runs.
TEST(ShellDriver, EveryWindowlessDriverIsRefused)
{
    for (const char *name : {"dummy", "offscreen", "evdev", "caca", "aalib"}) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(
            {
                setenv("SDL_VIDEODRIVER", "x11", 1);
                driver_name = name;
                to_push = {quit()};
                run_program();
                std::exit(0);
            },
            testing::ExitedWithCode(1),
            std::string("^Impossibile aprire la finestra OpenGL: il driver video ") + name +
                " non mostra finestre\n$");
    }
    EXPECT_EXIT(
        {
            driver_name = "x11";
            to_push = {quit()};
            CaptureStdout();
            std::exit(run_program());
        },
        testing::ExitedWithCode(0), "^$");
}

// Where the program's frames go once it has drawn one: the window's own buffers, or an
// off-screen framebuffer that SDL 1.2 on SDL2 copies out at every swap.
struct Target {
    GLint draw_buffer = 0, framebuffer = -1;
};
Target frame_target()
{
    to_push = {quit()};
    CaptureStdout();
    EXPECT_EQ(run_program(), 0);
    GetCapturedStdout();
    Target t;
    glGetIntegerv(GL_DRAW_BUFFER, &t.draw_buffer);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &t.framebuffer);
    return t;
}

TEST_F(Shell, DrawsIntoTheWindowsBackBuffer)
{
    Target t = frame_target();
    EXPECT_EQ(t.draw_buffer, GL_BACK);
    EXPECT_EQ(t.framebuffer, 0);
}

// Scaling the user asked for stands: under SDL 1.2 on SDL2 (1.2.50 and later; classic SDL 1.2
// ended at 1.2.15) the frames then go to a framebuffer of its own.
TEST_F(Shell, KeepsTheScalingTheUserAskedFor)
{
    setenv("SDL12COMPAT_OPENGL_SCALING", "1", 1);
    Target t = frame_target();
    if (SDL_Linked_Version()->patch >= 50)
        EXPECT_NE(t.framebuffer, 0);
    else
        EXPECT_EQ(t.draw_buffer, GL_BACK);
}

TEST_F(Shell, MissingVersionStringIsReportedInWords)
{
    no_version = true;
    to_push = {quit()};
    CaptureStdout();
    EXPECT_EQ(run_program(), 0);
    EXPECT_EQ(GetCapturedStdout(), "versione GL sconosciuta\n");
}

// GL out of memory is noticed after the first frame: no window left black, no rate reported.
TEST_F(Shell, GLOutOfMemoryIsFatal)
{
    gl_error_said = GL_OUT_OF_MEMORY;
    EXPECT_EXIT(
        {
            CaptureStdout();
            run_program();
        },
        testing::ExitedWithCode(1), "^Memoria insufficiente per OpenGL\n$");
}

TEST_F(Shell, NoQuadricsIsFatal)
{
    no_quadrics = true;
    EXPECT_EXIT(run_program(), testing::ExitedWithCode(1),
                "^Memoria insufficiente per le sfere\n$");
}

// Every other key, and the modifiers themselves, change nothing.
TEST_F(Shell, KeysActOnLightingLightTwoAndStyle)
{
    open_gl_window();
    build_field_from_seed(9);
    struct State {
        bool lighting, light2, flag;
        unsigned style;
    };
    auto now = [] {
        return State{glIsEnabled(GL_LIGHTING) == GL_TRUE, glIsEnabled(GL_LIGHT2) == GL_TRUE,
                     toggle_light_2, sfere[NUM_SFERE - 1].style};
    };
    const struct {
        SDLKey key;
        State after;
    } presses[] = {
        {SDLK_s, {false, false, true, GLU_FILL}},   {SDLK_s, {false, false, true, GLU_FILL}},
        {SDLK_2, {false, true, false, GLU_FILL}},   {SDLK_a, {true, true, false, GLU_FILL}},
        {SDLK_a, {true, true, false, GLU_FILL}},    {SDLK_2, {true, false, true, GLU_FILL}},
        {SDLK_w, {true, false, true, GLU_LINE}},    {SDLK_LSHIFT, {true, false, true, GLU_LINE}},
        {SDLK_p, {true, false, true, GLU_POINT}},   {SDLK_q, {true, false, true, GLU_POINT}},
        {SDLK_KP2, {true, false, true, GLU_POINT}}, {SDLK_f, {true, false, true, GLU_FILL}},
        {SDLK_f, {true, false, true, GLU_FILL}},    {SDLK_SPACE, {true, false, true, GLU_FILL}},
    };
    State start = now();
    EXPECT_TRUE(start.lighting && !start.light2 && start.flag);
    EXPECT_EQ(actual_style, unsigned(GLU_FILL)) << "the program starts solid";
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    for (const auto &p : presses) {
        SCOPED_TRACE(SDL_GetKeyName(p.key));
        handle_key(p.key);
        State s = now();
        EXPECT_EQ(s.lighting, p.after.lighting);
        EXPECT_EQ(s.light2, p.after.light2);
        EXPECT_EQ(s.flag, p.after.flag);
        EXPECT_EQ(s.style, p.after.style);
        EXPECT_EQ(actual_style, p.after.style);
        EXPECT_TRUE(glIsEnabled(GL_LIGHT1)) << "light 1 stays on throughout";
    }
}

// How a run in a child of its own ended, and what it wrote.
struct Outcome {
    int status = -1; // as waitpid gives it
    std::string out, err;
};

std::string contents(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "r");
    std::string text;
    char buf[4096];
    for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    if (f)
        std::fclose(f);
    std::remove(path.c_str());
    return text;
}

// The program in a forked child, set up there first, its standard output and error into files:
// the child's SDL and GL are its own, and this process may fork again for the next case.
Outcome run_in_child(const std::function<void()> &set_up)
{
    const std::string stem = "/tmp/drallen-shell-" + std::to_string(getpid());
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int out = open((stem + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((stem + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(99);
        set_up();
        std::exit(run_program());
    }
    Outcome o;
    waitpid(child, &o.status, 0);
    o.out = contents(stem + ".out");
    o.err = contents(stem + ".err");
    return o;
}

bool exited_with(const Outcome &o, int code)
{
    return WIFEXITED(o.status) && WEXITSTATUS(o.status) == code;
}

bool has_rate_line(const Outcome &o)
{
    return o.out.find("\nFrames al secondo = ") != std::string::npos;
}

// The watchdog's rule on its own, look by look: the quit at 0 ms with 7 signs of life seen, then
// each look's time and the signs of life counted by then, and what it decides.
TEST(WatchdogRule, FourLooksInARowWithNoSignOfLifeAndTheBound)
{
    struct Look {
        long at_ms;
        unsigned signs;
        Verdict verdict;
    };
    const struct {
        const char *name;
        std::vector<Look> looks;
    } cases[] = {
        {"a frozen display: the fourth idle look, a second after the quit",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1000, 7, display_frozen}}},
        {"an answer starts the count again",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1000, 8, keep_waiting},
          {1250, 8, keep_waiting},
          {1500, 8, keep_waiting},
          {1750, 8, keep_waiting},
          {2000, 8, display_frozen}}},
        {"any change is life, fewer too: the count wraps",
         {{250, 0, keep_waiting},
          {500, 0, keep_waiting},
          {750, 0, keep_waiting},
          {1000, 0, keep_waiting},
          {1250, 0, display_frozen}}},
        {"a look more than half an interval late (the program not run) does not count",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1126, 7, keep_waiting},
          {1376, 7, display_frozen}}},
        {"late looks between idle ones are never counted, though they end nothing themselves",
         {{250, 7, keep_waiting},
          {1000, 7, keep_waiting},
          {1250, 7, keep_waiting},
          {2000, 7, keep_waiting},
          {2250, 7, keep_waiting},
          {2500, 7, display_frozen}}},
        {"one just half an interval late still counts",
         {{250, 7, keep_waiting},
          {500, 7, keep_waiting},
          {750, 7, keep_waiting},
          {1125, 7, display_frozen}}},
        {"late looks alone never end it, but the bound does",
         {{2000, 7, keep_waiting},
          {4000, 7, keep_waiting},
          {6000, 7, keep_waiting},
          {8000, 7, keep_waiting},
          {29999, 7, keep_waiting},
          {30000, 7, way_out_stuck}}},
        {"a display that answers is waited for up to 30 s",
         {{29750, 8, keep_waiting}, {30000, 9, way_out_stuck}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        watchdog_start(0, 7);
        for (const Look &look : c.looks)
            EXPECT_EQ(watchdog_look(look.at_ms, look.signs), look.verdict) << look.at_ms << " ms";
    }
}

// The watchdog in the program, on a clock and a timer in the test's hands: the monotonic clock
// pinned, the interval timer only recorded, each look the timer's signal raised by the test.
long pinned_monotonic_ms = -1; // CLOCK_MONOTONIC's reading, where set
std::vector<itimerval> timers_set;
bool pinger_silent = false;      // the display never answers the watchdog's own connection
std::atomic<int> round_trips{0}; // the display's answers to the watchdog's own connection

} // namespace

extern "C" int __real_clock_gettime(clockid_t clock, timespec *now);
extern "C" int __wrap_clock_gettime(clockid_t clock, timespec *now)
{
    if (clock != CLOCK_MONOTONIC || pinned_monotonic_ms < 0)
        return __real_clock_gettime(clock, now);
    now->tv_sec = pinned_monotonic_ms / 1000;
    now->tv_nsec = pinned_monotonic_ms % 1000 * 1000000;
    return 0;
}

extern "C" int __real_setitimer(int which, const itimerval *value, itimerval *old);
extern "C" int __wrap_setitimer(int which, const itimerval *value, itimerval *old)
{
    if (pinned_monotonic_ms < 0)
        return __real_setitimer(which, value, old);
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
    while (pinger_silent)
        pause();
    xcb_get_input_focus_reply_t *reply = __real_xcb_get_input_focus_reply(c, cookie, e);
    if (reply)
        round_trips++;
    return reply;
}

namespace {

// One look of the watchdog, a quarter second after the last, told on standard error first with
// the timer as the quit set it.
int looks_taken = 0;
void look()
{
    pinned_monotonic_ms += look_ms;
    char told[160];
    const itimerval t = timers_set.empty() ? itimerval{} : timers_set.back();
    int n = std::snprintf(told, sizeof told,
                          "look %d (timer set %zu times, every %ld us, first after %ld us)\n",
                          ++looks_taken, timers_set.size(),
                          long(t.it_interval.tv_sec * 1000000 + t.it_interval.tv_usec),
                          long(t.it_value.tv_sec * 1000000 + t.it_value.tv_usec));
    ssize_t written = write(2, told, std::size_t(n));
    (void)written;
    std::raise(SIGALRM);
}

void looks(int n)
{
    while (n-- > 0)
        look();
}

// A report after the second frame, so a rate line waits in the buffer; a SIGTERM in the third,
// with the clock pinned and the display's answers to the watchdog held back.
void (*after_quit)() = nullptr; // what the third frame does once the quit has come
void quit_in_third_frame()
{
    if (swaps == 2)
        fake_ticks = 6000;
    if (swaps == 3) {
        pinger_silent = true;
        pinned_monotonic_ms = 100000;
        std::raise(SIGTERM);
        after_quit();
    }
}

void at_exit_one_look()
{
    look();
}

std::string looks_told(int n)
{
    std::string told;
    for (int i = 1; i <= n; i++)
        told += "look " + std::to_string(i) +
                " (timer set 1 times, every 250000 us, first after 250000 us)\n";
    return told;
}

const char *const frozen_line = "Il display non risponde: uscita senza chiuderlo\n";
const char *const second_line = "Secondo segnale di chiusura: uscita senza chiudere il display\n";

// What one look more would decide: the looks that stand between each step of the way out, with
// the display silent. Four idle looks in a row end the program, whichever steps they fall
// between; a frame shown, SDL's shut-down and the steps before and after it each count as life.
TEST(ShellWatchdog, EndsAtTheFourthLookWithNoFrameNoStepOutAndNoAnswer)
{
    const struct {
        const char *name;
        void (*in_third_frame)();
        void (*in_fourth_frame)();
        void (*in_sdl_quit)();
        int status, looks;
        const char *err;
    } cases[] = {
        {"four looks in the frame of the quit", [] { looks(5); }, nullptr, nullptr, 1, 4,
         frozen_line},
        {"three there, one in the last frame: the frame of the quit counts", [] { looks(3); },
         [] { looks(1); }, nullptr, 0, 4, ""},
        {"the last frame shown counts: three looks each side of it", [] { looks(3); },
         [] { looks(3); }, [] { looks(3); }, 0, 9, ""},
        {"the last frame counts, then four in SDL's shut-down", nullptr, nullptr, [] { looks(6); },
         1, 5, frozen_line},
        {"the last frame, three in SDL's shut-down and one after it: the step once SDL is down "
         "counts",
         nullptr, nullptr, [] { looks(4); }, 0, 4, ""},
        {"a way out still not done 30 s after the quit, with signs of life all along",
         [] {
             pinned_monotonic_ms += way_out_bound_ms - look_ms;
             frame_shown();
             look();
         },
         nullptr, nullptr, 1, 1,
         "Chiusura non conclusa in 30 s: uscita senza chiudere il display\n"},
        {"a second quit signal (SIGINT) a look or more after the first ends it at once, its "
         "output written out",
         [] {
             looks(2);
             std::raise(SIGINT);
             looks(3);
         },
         nullptr, nullptr, 1, 2, second_line},
        {"one just a look after the first: at once all the same",
         [] {
             pinned_monotonic_ms += look_ms;
             std::raise(SIGINT);
             looks(1);
         },
         nullptr, nullptr, 1, 0, second_line},
        {"a second within a look of the first (timeout sends its signal twice) is the same quit, "
         "and does not start the count again",
         [] {
             pinned_monotonic_ms += look_ms - 1;
             std::raise(SIGTERM);
             pinned_monotonic_ms -= look_ms - 1;
             looks(5);
         },
         nullptr, nullptr, 1, 4, frozen_line},
        {"a hang-up second, in SDL's shut-down", nullptr, nullptr,
         [] {
             looks(1);
             std::raise(SIGHUP);
         },
         1, 1, second_line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_in_child([&] {
            at_swap = quit_in_third_frame;
            static void (*fourth)() = c.in_fourth_frame;
            fourth = c.in_fourth_frame;
            after_quit = c.in_third_frame ? c.in_third_frame : [] {};
            in_sdl_quit = c.in_sdl_quit;
            if (fourth)
                at_swap = [] {
                    quit_in_third_frame();
                    if (swaps == 4)
                        fourth();
                };
            std::atexit(at_exit_one_look); // the last thing done on the way out
        });
        EXPECT_TRUE(exited_with(o, c.status)) << o.status;
        EXPECT_EQ(o.err, looks_told(c.looks + (c.status == 0)) + c.err);
        EXPECT_TRUE(has_rate_line(o)) << o.out;
    }
}

void sleep_for_one_and_a_half_seconds()
{
    timespec left = {1, 500000000};
    while (nanosleep(&left, &left) != 0) {
    }
}

void busy_for_three_seconds()
{
    timespec now, end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += 3;
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while (now.tv_sec < end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec < end.tv_nsec));
}

void (*each_frame_after_quit)() = nullptr;
void quit_then_slow_frames()
{
    if (swaps == 2)
        fake_ticks = 6000;
    if (swaps == 3)
        std::raise(SIGTERM);
    if (swaps >= 3)
        each_frame_after_quit();
}

// On its real clock and timer, with its own connection to the display: a display that answers
// is waited for, however long the way out takes. The program's thread not run (a starved
// machine, a display slow to take each frame) uses no CPU and shows nothing for a second and
// more; software GL on a slow machine works for seconds. Both end as a close does.
TEST(ShellWatchdog, ADisplayThatAnswersIsWaitedForHoweverSlowTheFrames)
{
    const struct {
        const char *name;
        void (*frame)();
    } cases[] = {
        {"the program not run, or its display slow to take a frame: 1.5 s each",
         sleep_for_one_and_a_half_seconds},
        {"software GL on a slow machine: each frame busy for 3 s", busy_for_three_seconds},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = run_in_child([&] {
            each_frame_after_quit = c.frame;
            at_swap = quit_then_slow_frames;
        });
        EXPECT_TRUE(exited_with(o, 0)) << o.status;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(has_rate_line(o)) << o.out;
    }
}
// Before SDL starts: the program's own X connection, which keeps a server that resets from
// dropping SDL's, and the pinger's thread, on which no signal may run: a quit signal or the
// watchdog's alarm handled there would not stop the main thread, nor see its state whole.
TEST(ShellPinger, TheHeldConnectionComesBeforeSDLAndThePingerTakesNoSignal)
{
    Outcome o = run_in_child([] {
        calls_in_order = held_connection_at = sdl_init_at = 0;
        at_first_frame = [] {
            std::string blocked;
            for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE, SIGUSR1})
                blocked += sigismember(&started_thread_mask, signal) ? "1" : "0";
            std::fprintf(stderr, "held connection %d, SDL_Init %d, the pinger blocks %s\n",
                         held_connection_at, sdl_init_at,
                         started_thread_mask_taken ? blocked.c_str() : "(not started)");
            SDL_Event q = quit();
            SDL_PushEvent(&q);
        };
    });
    EXPECT_TRUE(exited_with(o, 0)) << o.status;
    EXPECT_EQ(o.err, "held connection 1, SDL_Init 2, the pinger blocks 111111\n");
}

// Waits for a condition another thread makes true, for a minute at most.
bool comes_true(const std::function<bool()> &condition)
{
    for (int i = 0; i < 60000 && !condition(); i++) {
        timespec ms = {0, 1000000};
        __real_nanosleep(&ms, nullptr);
    }
    return condition();
}

// The pinger asks the display a few times a look, and never so often that the display is kept
// busy answering: 50 ms or more between an answer and the next question.
TEST(ShellPinger, PausesAfterEachAnswer)
{
    Outcome o = run_in_child([] {
        at_swap = [] {
            if (swaps == 3) {
                record_pauses = true;
                std::raise(SIGTERM);
            }
        };
        in_sdl_quit = [] { // the way out held until the display has answered four times
            bool answered = comes_true([] { return round_trips >= 4; });
            int answers = round_trips, paused = pauses;
            std::fprintf(stderr,
                         "answered 4 times: %d, a pause after each: %d, none under 50 ms: %d\n",
                         answered, paused >= answers - 1, shortest_pause_ms >= 50);
        };
    });
    EXPECT_TRUE(exited_with(o, 0)) << o.status;
    EXPECT_EQ(o.err, "answered 4 times: 1, a pause after each: 1, none under 50 ms: 1\n");
}

// A compositor of the test's own on a socket: it answers the first two syncs, each with the
// callback's done and the display's delete_id, as a compositor does, and then no more. The ping
// counts one answer a sync: two signs of life, and no sync asked after the one left unanswered.
TEST(ShellPinger, AWaylandSyncIsOneAnswerAndACompositorThatStopsDoesNotSeemToAnswer)
{
    Outcome o = run_in_child([] {
        static std::string path = "/tmp/drallen-compositor-" + std::to_string(getpid());
        static int listening = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        unlink(path.c_str());
        if (bind(listening, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listening, 1) != 0)
            _exit(98);
        static std::atomic<int> verdict{-1}; // syncs that came after the last answer
        static unsigned signs_at_start = 0, signs_answered = 0;
        std::thread([] {
            int client = accept(listening, nullptr, nullptr);
            signs_at_start = signs_of_life;
            for (int sync = 1; sync <= 2; sync++) {
                std::uint32_t asked[3];
                if (recv(client, asked, sizeof asked, MSG_WAITALL) != ssize_t(sizeof asked))
                    _exit(97);
                const std::uint32_t answer[6] = {asked[2], 12u << 16,     std::uint32_t(sync),
                                                 1,        12u << 16 | 1, asked[2]};
                if (send(client, answer, sizeof answer, 0) != ssize_t(sizeof answer))
                    _exit(96);
            }
            std::uint32_t third[3];
            if (recv(client, third, sizeof third, MSG_WAITALL) != ssize_t(sizeof third))
                _exit(95); // the question after the second answer: the ping has read it
            signs_answered = signs_of_life - signs_at_start;
            // A ping that took bytes of earlier answers for new ones asks again after its pause.
            pollfd more = {client, POLLIN, 0};
            verdict = poll(&more, 1, 500);
        }).detach();
        at_first_frame = [] {
            display_kind = "wayland";
            setenv("WAYLAND_DISPLAY", path.c_str(), 1); // where the pinger's libwayland looks
            SDL_Event q = quit();
            SDL_PushEvent(&q);
        };
        in_sdl_quit = [] { // the quit signal here, where no frame comes to count as life
            std::raise(SIGTERM);
            comes_true([] { return verdict >= 0; });
            std::fprintf(stderr, "answers counted %u, syncs asked after the last answer %d\n",
                         signs_answered, int(verdict));
            unlink(path.c_str());
        };
    });
    EXPECT_TRUE(exited_with(o, 0)) << o.status;
    EXPECT_EQ(o.err, "answers counted 2, syncs asked after the last answer 0\n");
}

// Fewer than eight descriptors free when SDL fails: the descriptors are why, for the X
// connection, GL's driver and SDL's own files need about half as many on every SDL 1.2 stack.
// Eight free, and SDL's own reason stands. No display: no connection is held to take one.
TEST(ShellDescriptors, SDLFailingWithFewerThanEightFreeSaysTheDescriptorsAreWhy)
{
    const std::string descriptors_line =
        "Impossibile aprire la finestra OpenGL: nessun descrittore di file libero\n";
    for (int free_ones : {7, 8}) {
        SCOPED_TRACE(std::to_string(free_ones) + " free");
        Outcome o = run_in_child([free_ones] {
            init_fails = true;
            sdl_error = "no reason";
            unsetenv("DISPLAY");
            for (int fd = 3; fd < 1024; fd++)
                close(fd);
            rlimit files = {rlim_t(3 + free_ones), rlim_t(3 + free_ones)};
            setrlimit(RLIMIT_NOFILE, &files);
        });
        EXPECT_TRUE(exited_with(o, 1)) << o.status;
        if (free_ones < 8)
            EXPECT_EQ(o.err, descriptors_line);
        else
            EXPECT_NE(o.err, descriptors_line);
    }
}

GLenum error_in_third_frame = GL_NO_ERROR;

// A report after the second frame and another after the third, where GL has the error.
void gl_error_in_third_frame()
{
    if (swaps == 2)
        fake_ticks = 6000;
    if (swaps == 3) {
        fake_ticks = 12000;
        gl_error_said = error_in_third_frame;
    }
}

// Only running out of memory ends the program; another GL error is no reason to stop, and none
// to blame memory. The rate line already written stays written either way.
TEST(ShellGLErrors, OnlyOutOfMemoryEndsTheProgram)
{
    const struct {
        GLenum error;
        int status;
        const char *err;
    } cases[] = {{GL_INVALID_OPERATION, 0, ""},
                 {GL_INVALID_ENUM, 0, ""},
                 {GL_OUT_OF_MEMORY, 1, "Memoria insufficiente per OpenGL\n"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        Outcome o = run_in_child([&] {
            error_in_third_frame = c.error;
            at_swap = gl_error_in_third_frame;
            push_after_frames = 5;
            to_push = {quit()};
        });
        EXPECT_TRUE(exited_with(o, c.status)) << o.status;
        EXPECT_EQ(o.err, c.err);
        EXPECT_TRUE(has_rate_line(o)) << o.out;
    }
}

const char *const hostile = "\x1b]0;retitled\x07\x1b[2J\n";
const char *const hostile_shown = "\\x1b]0;retitled\\x07\\x1b[2J\\x0a";

char *hostile_error_text(Display *, int, XExtCodes *, char *buffer, int size)
{
    std::snprintf(buffer, std::size_t(size), "%s", hostile);
    return buffer;
}

// An X error whose text (Xlib's, or an extension's) holds control characters, on a connection
// of the test's own; X errors go to one handler for all connections.
void x_error_with_hostile_text()
{
    Display *d = XOpenDisplay(virtual_display_name());
    XESetErrorString(d, XAddExtension(d)->extension, hostile_error_text);
    XErrorHandler current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    XErrorEvent e{};
    e.display = d;
    e.error_code = 200; // an extension's
    current(d, &e);
}

// The connection lost, on a display whose name holds control characters.
void display_lost_with_hostile_name()
{
    Display *d = XOpenDisplay(virtual_display_name());
    static std::string name = std::string(hostile) + ":9";
    reinterpret_cast<_XPrivDisplay>(d)->display_name = name.data();
    XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(current);
    current(d);
}

// An error of XFree86-VidMode on the display, as classic SDL meets when it asks for modes the
// server will not give: its own handler spares these, and passes the rest on to the program's.
int vidmode_error = -1; // the extension's first error code, on this display
void vidmode_error_in_first_frame()
{
    Display *d = XOpenDisplay(virtual_display_name());
    XErrorHandler current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    XErrorEvent e{};
    e.display = d;
    e.error_code = (unsigned char)(vidmode_error + 1); // XF86VidModeBadHTimings
    current(d, &e);
}

// Classic SDL spares VidMode's and DGA's errors itself and passes the rest on: the program's
// handler must be installed before SDL starts, so that SDL's stands in front of it. Such an
// error then does not end the program. Xvfb has neither extension; a real Xorg has both.
TEST(ShellXErrors, AnErrorClassicSDLSparesDoesNotEndTheProgram)
{
    Display *d = XOpenDisplay(virtual_display_name());
    ASSERT_NE(d, nullptr);
    int request = 0, event = 0;
    bool has = XQueryExtension(d, "XFree86-VidModeExtension", &request, &event, &vidmode_error);
    XCloseDisplay(d);
    if (!has)
        GTEST_SKIP() << "no XFree86-VidMode on this X server (Xvfb): the case runs on Xorg";
    if (SDL_Linked_Version()->patch >= 50)
        GTEST_SKIP() << "SDL 1.2 on SDL2 has no handler of its own in front of the program's";
    Outcome o = run_in_child([] {
        at_first_frame = vidmode_error_in_first_frame;
        push_after_frames = 3;
        to_push = {quit()};
    });
    EXPECT_TRUE(exited_with(o, 0)) << o.status;
    EXPECT_EQ(o.err, "");
}

// Every line that repeats outside text (SDL's words, GL's, the X server's, the display's name)
// shows its control characters escaped, so it stays one line and cannot steer the terminal.
TEST(ShellText, EveryLineShowsOutsideTextEscaped)
{
    const std::string shown = hostile_shown;
    const struct {
        const char *source;
        std::function<void()> set_up;
        int status;
        std::string out, err;
    } cases[] = {
        {"SDL's words when it cannot start",
         [] {
             setenv("SDL_VIDEODRIVER", "x11", 1);
             init_fails = true;
             sdl_error = hostile;
         },
         1, "", "Inizializzazione SDL fallita: " + shown + "\n"},
        {"SDL's words when it gives no window",
         [] {
             no_window = true;
             sdl_error = hostile;
         },
         1, "", "Impossibile aprire la finestra OpenGL: " + shown + "\n"},
        {"GL's version",
         [] {
             version = hostile;
             to_push = {quit()};
         },
         0, shown + "\n", ""},
        {"the X server's error text", [] { at_first_frame = x_error_with_hostile_text; }, 1, "",
         "Errore del server X: " + shown + "\n"},
        {"the name of the display lost", [] { at_first_frame = display_lost_with_hostile_name; }, 1,
         "", "Connessione al display " + shown + ":9 perduta\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source);
        Outcome o = run_in_child(c.set_up);
        EXPECT_TRUE(exited_with(o, c.status)) << o.status;
        EXPECT_EQ(o.out.substr(0, c.out.size()), c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

// What descriptor fd of this process is open on, or "closed".
std::string target_of(int fd)
{
    char path[256];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n < 0 ? "closed" : std::string(path, std::size_t(n));
}

// Whichever of 0, 1 and 2 is closed comes back on /dev/null; the others stay as they were.
TEST(StandardStreams, ClosedOnesAreOpenedOnDevNull)
{
    const std::vector<int> cases[] = {{}, {0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (const std::vector<int> &closed : cases) {
        std::string expected, seen;
        for (int fd = 0; fd <= 2; fd++) {
            bool was_closed = std::find(closed.begin(), closed.end(), fd) != closed.end();
            expected += (was_closed ? "/dev/null" : target_of(fd)) + "\n";
        }
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int fd : closed)
                close(fd);
            open_standard_streams();
            std::string found;
            for (int fd = 0; fd <= 2; fd++)
                found += target_of(fd) + "\n";
            _exit(write(report[1], found.data(), found.size()) == ssize_t(found.size()) ? 0 : 1);
        }
        close(report[1]);
        char buf[1024];
        for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;)
            seen.append(buf, std::size_t(n));
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(seen, expected) << closed.size() << " closed";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

} // namespace
