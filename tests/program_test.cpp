// The real program on the test's own X server, driven as a person would: keys through XTest,
// the caption from the window's name, pixels from the screen, closing through the window manager
// protocol.
#include "picture.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30); // software GL on a busy machine is slow
constexpr auto reaction = std::chrono::seconds(5);  // for a key's effect: noise must not pass

struct Program {
    pid_t pid = -1;
    int out = -1, err = -1; // pipes from its standard output and standard error
    std::string out_text, err_text;
    int status = -1;
};

// Starts drallen with the test's environment plus the given changes (an empty value unsets).
Program launch(const std::map<std::string, std::string> &changes = {})
{
    std::vector<std::string> env;
    for (char **e = environ; *e; e++) {
        std::string entry = *e;
        if (!changes.count(entry.substr(0, entry.find('='))))
            env.push_back(entry);
    }
    for (const auto &[name, value] : changes)
        if (!value.empty())
            env.push_back(name + "=" + value);
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    Program p;
    char path[] = DRALLEN_EXE;
    char *argv[] = {path, nullptr};
    EXPECT_EQ(posix_spawn(&p.pid, path, &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    p.out = out[0];
    p.err = err[0];
    return p;
}

int millis_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Reads standard output up to the end of its first line, as soon as the program writes it.
std::string first_line(Program &p)
{
    auto deadline = Clock::now() + patience;
    while (p.out_text.find('\n') == std::string::npos) {
        pollfd fd{p.out, POLLIN, 0};
        char buf[256];
        ssize_t n;
        if (poll(&fd, 1, millis_left(deadline)) != 1 || (n = read(p.out, buf, sizeof buf)) <= 0)
            break;
        p.out_text.append(buf, std::size_t(n));
    }
    return p.out_text.substr(0, p.out_text.find('\n'));
}

// Collects the rest of both streams until the program closes them, and its exit status.
void finish(Program &p)
{
    auto deadline = Clock::now() + patience;
    pollfd fds[2] = {{p.out, POLLIN, 0}, {p.err, POLLIN, 0}};
    std::string *texts[2] = {&p.out_text, &p.err_text};
    int open_streams = 2;
    while (open_streams > 0 && poll(fds, 2, millis_left(deadline)) > 0) {
        for (int i = 0; i < 2; i++) {
            if (!fds[i].revents)
                continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                texts[i]->append(buf, std::size_t(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open_streams--;
            }
        }
    }
    if (open_streams > 0) {
        ADD_FAILURE() << "the program did not end";
        kill(p.pid, SIGKILL);
    }
    waitpid(p.pid, &p.status, 0);
}

bool exited_with(const Program &p, int code)
{
    return WIFEXITED(p.status) && WEXITSTATUS(p.status) == code;
}

// What a person has of the window: its pixels, its caption, the keyboard and the close button.
struct Screen {
    Display *dpy = nullptr;
    Window top = 0;   // the frame SDL makes: caption and close protocol live here
    Window inner = 0; // the window GL draws into
    Damage damage = 0;
    int damage_event = 0, damage_error = 0;

    Screen()
    {
        dpy = XOpenDisplay(virtual_display_name());
        EXPECT_NE(dpy, nullptr);
        // Asked before the program starts, so its window's mapping cannot be missed.
        XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
        EXPECT_TRUE(XDamageQueryExtension(dpy, &damage_event, &damage_error));
        XSync(dpy, False);
    }
    ~Screen()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }

    // Waits for the next X event or the deadline; false at the deadline.
    bool next_event(XEvent &ev, Clock::time_point deadline)
    {
        while (!XPending(dpy)) {
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            if (poll(&fd, 1, millis_left(deadline)) != 1)
                return false;
            XEventsQueued(dpy, QueuedAfterReading);
        }
        XNextEvent(dpy, &ev);
        if (ev.type == damage_event + XDamageNotify)
            XDamageSubtract(dpy, damage, None, None);
        return true;
    }

    void wait_for_window()
    {
        auto deadline = Clock::now() + patience;
        XEvent ev;
        while (!top && next_event(ev, deadline))
            if (ev.type == MapNotify)
                top = ev.xmap.window;
        ASSERT_NE(top, 0u) << "no window appeared";
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(dpy, top, &root, &parent, &children, &count);
        inner = count ? children[0] : top;
        if (children)
            XFree(children);
        XSelectInput(dpy, top, PropertyChangeMask);
        damage = XDamageCreate(dpy, inner, XDamageReportNonEmpty);
        // No window manager gives focus here; a person would click the window.
        XSetInputFocus(dpy, top, RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
    }

    std::string caption()
    {
        char *name = nullptr;
        std::string text;
        if (XFetchName(dpy, top, &name) && name)
            text = name;
        if (name)
            XFree(name);
        return text;
    }

    Picture grab()
    {
        Picture p;
        XImage *img = XGetImage(dpy, inner, 0, 0, 640, 480, AllPlanes, ZPixmap);
        if (!img)
            return p;
        p.width = 640;
        p.height = 480;
        p.rgb.resize(640 * 480 * 3);
        unsigned char *out = p.rgb.data();
        for (int y = 0; y < 480; y++)
            for (int x = 0; x < 640; x++) {
                unsigned long px = XGetPixel(img, x, y);
                *out++ = (unsigned char)((px & img->red_mask) >> 16);
                *out++ = (unsigned char)((px & img->green_mask) >> 8);
                *out++ = (unsigned char)(px & img->blue_mask);
            }
        XDestroyImage(img);
        return p;
    }

    // Looks at every new frame until `holds` is true of `times` frames in a row.
    bool wait_until(const std::function<bool(const Picture &)> &holds, int times = 3,
                    Clock::duration within = reaction)
    {
        auto deadline = Clock::now() + within;
        int in_a_row = 0;
        XEvent ev;
        do {
            Picture p = grab();
            in_a_row = !p.empty() && holds(p) ? in_a_row + 1 : 0;
            if (in_a_row >= times)
                return true;
        } while (next_event(ev, deadline));
        return false;
    }

    bool wait_for_caption(const std::function<bool(const std::string &)> &holds)
    {
        auto deadline = Clock::now() + patience;
        XEvent ev;
        do {
            if (holds(caption()))
                return true;
        } while (next_event(ev, deadline));
        return false;
    }

    void press(KeySym key, KeySym modifier = NoSymbol)
    {
        KeyCode mod = modifier != NoSymbol ? XKeysymToKeycode(dpy, modifier) : 0;
        KeyCode code = XKeysymToKeycode(dpy, key);
        if (mod)
            XTestFakeKeyEvent(dpy, mod, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (mod)
            XTestFakeKeyEvent(dpy, mod, False, CurrentTime);
        XFlush(dpy);
    }

    // What a window manager sends when the close button is pressed.
    void close_window()
    {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = top;
        ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, top, False, NoEventMask, &ev);
        XFlush(dpy);
    }
};

// Mean brightness of the spheres over a few frames, to smooth out their motion.
double brightness(Screen &screen)
{
    double sum = 0;
    for (int i = 0; i < 3; i++)
        sum += screen.grab().mean_lit_brightness();
    return sum / 3;
}

bool solid(const Picture &p)
{
    return p.solidity() > 0.75;
}
bool wireframe(const Picture &p)
{
    return p.solidity() < 0.5 && p.isolation() < 0.05;
}
bool points(const Picture &p)
{
    return p.isolation() > 0.12;
}

bool unlit(const Picture &p)
{
    return p.lit() > 0 && p.count([](Rgb c) { return !c.black() && !c.white(); }) == 0;
}

bool coloured(const Picture &p)
{
    return p.count([](Rgb c) { return !c.grey(); }) > 100;
}

// The text SDL itself gives for a failure, from this process with the same setting.
std::string sdl_error_with_driver(const char *driver, bool sdl_starts)
{
    setenv("SDL_VIDEODRIVER", driver, 1);
    std::string text;
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        text = SDL_GetError();
    else if (sdl_starts && !SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL))
        text = SDL_GetError();
    SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
    return text;
}

struct Running : testing::Test {
    Screen screen;
    Program program;

    void SetUp() override
    {
        program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        ASSERT_TRUE(screen.wait_until(coloured, 3, patience)) << "the lit spheres never showed";
    }
    void TearDown() override
    {
        if (program.status == -1) {
            screen.press(XK_Escape);
            finish(program);
        }
    }
};

TEST(Program, OpensItsWindowAndEndsWhenClosed)
{
    Screen screen;
    Program program = launch();
    EXPECT_TRUE(std::regex_match(first_line(program), std::regex(R"(\d+\.\d+.*)")))
        << "first line: " << program.out_text;
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    EXPECT_EQ(screen.caption(), "Drallen");
    XWindowAttributes attrs;
    XGetWindowAttributes(screen.dpy, screen.inner, &attrs);
    EXPECT_EQ(attrs.width, 640);
    EXPECT_EQ(attrs.height, 480);
    EXPECT_TRUE(screen.wait_until(coloured, 3, patience));

    screen.close_window();
    finish(program);
    EXPECT_TRUE(exited_with(program, 0)) << program.status;
    EXPECT_EQ(program.err_text, "");
}

// A driver that does not exist stops SDL itself; the dummy driver starts SDL but has no OpenGL,
// and the program must not run on blind. Either way one line on standard error, status 1.
TEST(Program, FailsWithOneLineWhenNoGLWindowCanBeHad)
{
    const struct {
        const char *driver;
        bool sdl_starts;
        const char *text;
    } cases[] = {{"no-such-driver", false, "Inizializzazione SDL fallita: "},
                 {"dummy", true, "Impossibile aprire la finestra OpenGL: "}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.driver);
        const std::string sdl_says = sdl_error_with_driver(c.driver, c.sdl_starts);
        ASSERT_FALSE(sdl_says.empty());
        Program program = launch({{"SDL_VIDEODRIVER", c.driver}});
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, c.text + sdl_says + "\n");
        EXPECT_EQ(program.out_text, "");
    }
}

TEST_F(Running, SAndATurnLightingOffAndOn)
{
    screen.press(XK_s);
    EXPECT_TRUE(screen.wait_until(unlit)) << "every lit pixel pure white";
    screen.press(XK_a);
    EXPECT_TRUE(screen.wait_until(coloured));
}

// Light 2 adds its ambient to every sphere and lights their lower sides.
TEST_F(Running, TwoTogglesTheSecondLight)
{
    double off = brightness(screen);
    screen.press(XK_2);
    EXPECT_TRUE(
        screen.wait_until([&](const Picture &p) { return p.mean_lit_brightness() > off * 1.15; }));
    double on = brightness(screen);
    screen.press(XK_2);
    EXPECT_TRUE(
        screen.wait_until([&](const Picture &p) { return p.mean_lit_brightness() < on / 1.15; }));

    // Pressed while lighting is off, it shows once lighting is back.
    off = brightness(screen);
    screen.press(XK_s);
    ASSERT_TRUE(screen.wait_until(unlit));
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until(unlit, 10));
    screen.press(XK_a);
    EXPECT_TRUE(screen.wait_until(
        [&](const Picture &p) { return coloured(p) && p.mean_lit_brightness() > off * 1.15; }));
}

// Told apart by the shape of what is drawn, not by how much: faces fill their neighbourhood,
// edges run on from pixel to pixel, points stand alone.
TEST_F(Running, WPAndFChangeTheDrawStyle)
{
    ASSERT_TRUE(screen.wait_until(solid));
    screen.press(XK_w);
    EXPECT_TRUE(screen.wait_until(wireframe));
    screen.press(XK_p);
    EXPECT_TRUE(screen.wait_until(points));
    screen.press(XK_f);
    EXPECT_TRUE(screen.wait_until(solid));
    screen.press(XK_f);
    EXPECT_TRUE(screen.wait_until(solid, 10));
}

TEST_F(Running, ShiftWActsAsW)
{
    screen.press(XK_w, XK_Shift_L);
    EXPECT_TRUE(screen.wait_until(wireframe));
}

TEST_F(Running, EscapeEndsAtOnceEvenWithACloseBehindIt)
{
    screen.press(XK_Escape);
    screen.close_window();
    finish(program);
    EXPECT_TRUE(exited_with(program, 0)) << program.status;
    EXPECT_EQ(program.err_text, "");
}

// The one check in real time: the first report comes after five seconds, in both places.
TEST(Program, ReportsItsFrameRateAfterFiveSeconds)
{
    Screen screen;
    auto started = Clock::now();
    Program program = launch();
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    std::smatch rate;
    std::string caption;
    const std::regex reported(R"(Drallen - FPS : (\d+(\.\d+)?))");
    EXPECT_TRUE(screen.wait_for_caption([&](const std::string &c) {
        caption = c;
        return std::regex_match(caption, rate, reported);
    })) << caption;
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(5));
    screen.press(XK_Escape);
    finish(program);
    EXPECT_TRUE(exited_with(program, 0));
    std::string line = "Frames al secondo = " + rate[1].str() + " FPS\n";
    std::size_t second_line = program.out_text.find('\n') + 1;
    EXPECT_EQ(program.out_text.substr(second_line, line.size()), line) << program.out_text;
}

} // namespace
