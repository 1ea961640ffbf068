// SPDX-License-Identifier: MIT
// The program's start-up, main loop and keys, run in this process with its clock, seed and
// event queue in the test's hands.
#include "field_fixture.h"
#include "frame_probe.h"
#include "main.h"
#include "sphere_field.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <vector>
#include <sys/wait.h>

int drallen_main(int argc, char *argv[]); // the program's main, renamed for this binary

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

std::vector<SDL_Event> to_push; // queued all at once when push_after_frames frames are shown
int push_after_frames = 0;
int swaps_at_push = -1;
bool no_quadrics = false;
bool no_version = false;
const char *driver_name = nullptr; // the video driver SDL is said to have, where set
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
// test's child.
int run_program()
{
    alarm(60);
    char name[] = "drallen";
    char *argv[] = {name, nullptr};
    return drallen_main(1, argv);
}

} // namespace

extern "C" int __real_SDL_PollEvent(SDL_Event *event);
extern "C" int __wrap_SDL_PollEvent(SDL_Event *event)
{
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
    return no_version ? nullptr : __real_glGetString(name);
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
            run_program();
            std::fprintf(stderr, "main returned\n");
        },
        testing::ExitedWithCode(0), "^frames after Escape: 0\n$");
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

// Outside text as the program writes it: control characters as \xNN, the rest as it came.
TEST(Printable, ControlCharactersAreShownEscaped)
{
    const struct {
        const char *text, *shown;
    } cases[] = {
        {":0", ":0"},
        {"\x1b]0;title\x07:1", "\\x1b]0;title\\x07:1"},
        {"\x1b[2J", "\\x1b[2J"},
        {"one\ntwo\r", "one\\x0atwo\\x0d"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 stays
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"}, // CSI as UTF-8 writes it
        {"\xc2", "\xc2"}, // a lead byte at the very end
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.text;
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
