// SPDX-License-Identifier: MIT
// The program's own main in this process: the queue drained before the last frame, the keys,
// the field seeded from the clock, a resize, where its frames go, and the failures of start-up
// and of GL that end it.
#include "shell_fixture.h"

namespace {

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

// A GL driver may free its state in an exit handler it registers as the window's GL is made
// (Mesa's llvmpipe does, on riscv64): SDL must have shut down before that runs, on every way out
// after the window is there. Exit handlers run newest first.
TEST(ShellWayOut, SDLShutsDownBeforeTheGLDriversExitHandler)
{
    const struct {
        const char *way;
        std::vector<SDL_Event> events;
        void (*set_up)();
        int status;
        const char *err;
    } cases[] = {
        {"Escape", {key_down(SDLK_ESCAPE)}, [] {}, 0, ""},
        {"a close, main returning", {quit()}, [] {}, 0, ""},
        {"a quit signal", {}, [] { at_first_frame = [] { std::raise(SIGTERM); }; }, 0, ""},
        {"a failure line",
         {},
         [] { no_quadrics = true; },
         1,
         "Memoria insufficiente per le sfere\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.way);
        Outcome o = run_in_child([&] {
            gl_driver_exits = true;
            push_after_frames = 2;
            to_push = c.events;
            c.set_up();
        });
        EXPECT_TRUE(exited_with(o, c.status)) << o.status;
        EXPECT_EQ(o.err, c.err);
    }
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

} // namespace
