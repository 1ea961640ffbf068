// SPDX-License-Identifier: MIT
// The real program on the test's own X server, driven as a person would: keys through XTest,
// the caption from the window's name, pixels from the screen, closing through the window manager
// protocol.
#include "picture.h"
#include "spawned.h"
#include "virtual_display.h"
#include "x_window.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <regex>
#include <set>
#include <signal.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// What a person has of the window: its pixels, its caption, the keyboard and the close button.
struct Screen {
    Display *dpy = nullptr;
    Window top = 0;   // the frame SDL makes: caption and close protocol live here
    Window inner = 0; // the window GL draws into
    Damage damage = 0;
    int damage_event = 0, damage_error = 0;

    explicit Screen(const char *display = virtual_display_name())
    {
        // The program may end and take its window with it while a request to that window is on
        // its way (a close sent after Escape): the error is not the test's to die of.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        dpy = XOpenDisplay(display);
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

    Picture grab() { return grab_window(dpy, inner); }

    // Looks at every new frame until `holds` is true of `times` frames in a row.
    testing::AssertionResult wait_until(const std::function<bool(const Picture &)> &holds,
                                        int times = 3, Clock::duration within = reaction)
    {
        auto deadline = Clock::now() + within;
        XEvent ev;
        return holds_in_a_row([&] { return grab(); }, holds, times,
                              [&] { return next_event(ev, deadline); });
    }

    testing::AssertionResult wait_for_caption(const std::function<bool(const std::string &)> &holds)
    {
        auto deadline = Clock::now() + patience;
        std::string last;
        XEvent ev;
        do {
            if (holds(last = caption()))
                return testing::AssertionSuccess();
        } while (next_event(ev, deadline));
        return testing::AssertionFailure() << "last caption \"" << last << "\"";
    }

    void press(KeySym key, KeySym modifier = NoSymbol) { press_key(dpy, key, modifier); }

    // A physical key, by its keycode, as a person presses it whatever the layout says it is.
    void press_code(KeyCode code) { ::press_code(dpy, code); }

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

double brightness(Screen &screen)
{
    return mean_brightness([&] { return screen.grab(); });
}

// The line due for a driver named in SDL_VIDEODRIVER, from what SDL itself does with it in this
// process, on the same library.
std::string failure_with_driver(const char *driver)
{
    setenv("SDL_VIDEODRIVER", driver, 1);
    unsetenv("LIBGL_ALWAYS_SOFTWARE");
    std::string line;
    if (SDL_Init(SDL_INIT_VIDEO) < 0)
        line = std::string("Inizializzazione SDL fallita: ") + SDL_GetError();
    else if (!SDL_SetVideoMode(640, 480, 0, SDL_HWSURFACE | SDL_OPENGL))
        line = std::string("Impossibile aprire la finestra OpenGL: ") + SDL_GetError();
    else
        line = std::string("Impossibile aprire la finestra OpenGL: il driver video ") + driver +
               " non mostra finestre";
    SDL_Quit();
    unsetenv("SDL_VIDEODRIVER");
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    return line + "\n";
}

// Whether SDL 1.2 here ends on SDL3 (sdl12-compat on sdl2-compat), from what SDL loads.
bool on_sdl3()
{
    static const bool sdl3 = [] {
        bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
        bool loaded = dlopen("libSDL3.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr;
        if (started)
            SDL_Quit();
        return loaded;
    }();
    return sdl3;
}

// What `work` gives, worked out in a child of this process with its standard output on
// /dev/null: no state of SDL's is left behind here, and no text-terminal driver writes to ours.
std::string in_child(const std::function<std::string()> &work)
{
    int report[2];
    if (pipe(report) != 0)
        return "(no pipe)";
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, 1) < 0)
            _exit(1);
        std::string line = work();
        _exit(write(report[1], line.data(), line.size()) == ssize_t(line.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string line;
    char buf[512];
    for (ssize_t n; (n = read(report[0], buf, sizeof buf)) > 0;)
        line.append(buf, std::size_t(n));
    close(report[0]);
    waitpid(child, nullptr, 0);
    return line;
}

// The line due with DISPLAY set to `display` (or unset) and no compositor: SDL3 refuses to
// start, in words of its own, read from SDL; the others fall back to a driver that shows
// nothing, and the program names the display.
std::string no_display_line(const std::optional<std::string> &display, const std::string &reason)
{
    const std::string ours = "Impossibile aprire la finestra OpenGL: " + reason + "\n";
    if (!on_sdl3())
        return ours;
    return in_child([&] {
        if (display)
            setenv("DISPLAY", display->c_str(), 1);
        else
            unsetenv("DISPLAY");
        if (SDL_Init(SDL_INIT_VIDEO) < 0)
            return std::string("Inizializzazione SDL fallita: ") + SDL_GetError() + "\n";
        return ours;
    });
}

// Waits until the program has a socket open: it has started to connect to its display, with
// its own signal handlers in place. There is no event to wait on; the wait spins, briefly.
bool connecting(pid_t pid)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
    auto deadline = Clock::now() + patience;
    while (Clock::now() < deadline) {
        for (int fd = 3; fd < 64; fd++) {
            char target[64] = "";
            if (readlink((fds + std::to_string(fd)).c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:", 7) == 0)
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// The caption once a frame-rate report has come: a rate line is then waiting in stdout's buffer.
bool reported(const std::string &caption)
{
    return caption.rfind("Drallen - FPS : ", 0) == 0;
}

// The window class the desktop entry promises.
std::string startup_wm_class()
{
    std::ifstream entry(DESKTOP_ENTRY);
    std::string line;
    while (std::getline(entry, line))
        if (line.rfind("StartupWMClass=", 0) == 0)
            return line.substr(line.find('=') + 1);
    return "(no StartupWMClass in " DESKTOP_ENTRY ")";
}

// A display number no server answers on.
// A display number no server answers on: no socket file, no lock file, and no abstract socket,
// which is all a server in another mount namespace (a chroot, say) shows.
std::string unused_display()
{
    std::ifstream sockets("/proc/net/unix");
    std::string abstract((std::istreambuf_iterator<char>(sockets)),
                         std::istreambuf_iterator<char>());
    for (int n = 4000;; n++) {
        const std::string number = std::to_string(n);
        if (access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0 &&
            abstract.find("@/tmp/.X11-unix/X" + number + "\n") == std::string::npos)
            return ":" + number;
    }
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
    // A desktop ties the window to its launcher by the class the launcher names.
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(screen.dpy, screen.top, &hint));
    EXPECT_EQ(std::string(hint.res_class), startup_wm_class());
    XFree(hint.res_name);
    XFree(hint.res_class);
    EXPECT_TRUE(screen.wait_until(coloured, 3, patience));

    screen.close_window();
    finish(program);
    EXPECT_TRUE(exited_with(program, 0)) << program.status;
    EXPECT_EQ(program.err_text, "");
}

// Each ends the program as closing the window does, a terminal's hang-up too: with a rate line
// waiting in the buffer, it is written out.
TEST(Program, EndsWithStatusZeroOnInterruptTerminateOrHangUp)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        Screen screen;
        Program program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        EXPECT_TRUE(screen.wait_until(coloured, 3, patience));
        EXPECT_TRUE(screen.wait_for_caption(reported));
        kill(program.pid, signal);
        finish(program);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
        EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << program.out_text;
    }
}

// An X server with no other client resets when the program's first connection closes (Xvfb
// as xvfb-run starts it, xinit's Xorg); on a busy machine the reset can drop the next one. The
// program must start there every time: its window made, its version line written, and a quit
// ending it as a close does. Nothing of the test's own connects until the program has ended.
TEST(Program, StartsOnAnXServerThatResetsWhenItsLastClientLeaves)
{
    for (int start = 1; start <= 10; start++) {
        SCOPED_TRACE("start " + std::to_string(start));
        // A fresh server each time: one that has just lost its last client resets, and would
        // drop any client's first connection, not only the program's second.
        XServer server = start_x_server(true);
        ASSERT_FALSE(server.name.empty());
        Program program = launch(environment({{"DISPLAY", server.name}}));
        std::string version = first_line(program);
        kill(program.pid, SIGTERM);
        finish(program);
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+.*)"))) << version;
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
    }
}

// A crash is the system's to report, with the crash's own status: classic SDL's parachute would
// shut SDL down inside the signal handler, where it can hang, and say so on standard error.
TEST(Program, ACrashKeepsItsOwnStatus)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer takes fatal signals over, to report them";
#endif
    Screen screen;
    Program program = launch();
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    kill(program.pid, SIGSEGV);
    finish(program);
    EXPECT_TRUE(WIFSIGNALED(program.status) && WTERMSIG(program.status) == SIGSEGV)
        << program.status;
    // qemu-user says so itself, in a line of its own.
    const std::string emulator_line =
        "qemu: uncaught target signal 11 (Segmentation fault) - core dumped\n";
    if (under_emulator() && program.err_text == emulator_line)
        program.err_text.clear();
    EXPECT_EQ(program.err_text, "");
}

long long ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A display that stops answering (a server stopped, as a hung one is) must not make the program
// deaf: each quit signal ends it within its promise, standard output written out, without the
// display, saying so. Not before a second has passed with no answer: four looks a quarter second
// apart. Up to its line, beyond the promise only what the scheduler adds is allowed: the time
// the program, and the test that sees it, waited to be run. Ending its threads after that is the
// system's work, which a loaded machine spreads over seconds.
TEST(Streams, EndsSoonOnASignalWhenTheDisplayIsFrozen)
{
    const struct {
        int signal;
        bool before_start;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) +
                     (c.before_start ? ", frozen before start" : ", frozen while drawing"));
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        Program program;
        if (c.before_start) {
            kill(server.pid, SIGSTOP);
            program = launch(environment({{"DISPLAY", server.name}}));
            ASSERT_TRUE(connecting(program.pid)) << "the program never reached the display";
        } else {
            {
                // Gone before the server stops: its own shut-down would wait on it.
                Screen screen(server.name.c_str());
                program = launch(environment({{"DISPLAY", server.name}}));
                ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
                EXPECT_TRUE(screen.wait_for_caption(reported));
            }
            kill(server.pid, SIGSTOP);
        }
        auto sent = Clock::now();
        kill(program.pid, c.signal);
        auto late =
            run_queue_delay(program.pid, [&](int ms) { return error_line_within(program, ms); });
        auto said = Clock::now() - sent;
        finish(program);
        auto ended = Clock::now() - sent;
        EXPECT_GE(said, frozen_after);
        EXPECT_LT(said - late, quit_promise)
            << ms(said) << " ms to its line, " << ms(late) << " ms of it waiting to be run";
        EXPECT_LT(ended, quit_promise + scheduling_margin) << "its threads' end is the system's";
        kill(server.pid, SIGCONT);
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, "Il display non risponde: uscita senza chiuderlo\n");
        if (!c.before_start) {
            EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
                << program.out_text;
        }
    }
}

bool has_exited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

void sleep_ms(long ms)
{
    timespec left = {ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&left, &left) != 0) {
    }
}

// A display that answers is waited for, however slowly the way out goes: on a display slower
// than a second a frame, and on a machine so busy that the program and its X server each run a
// tenth of a second a second, in turns (stopped and continued, from the signal until the end). The
// program then uses no CPU and shows nothing for a second and more, and still ends as a close
// does.
TEST(Program, AQuitEndsAsACloseOnASlowDisplayOrAStarvedMachine)
{
    const struct {
        const char *name;
        const char *swap_ms;
        bool starved;
    } cases[] = {
        {"a display that takes 1.2 s for each frame", "1200", false},
        {"the program and its X server each run 100 ms a second, in turns", nullptr, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emulated, a tenth of the host's time is a machine far slower than any the bound is
        // for.
        if (c.starved && under_emulator())
            continue;
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        Environment env = {{"DISPLAY", server.name}};
        if (c.swap_ms)
            env["DRALLEN_SLOW_SWAP_MS"] = c.swap_ms;
        Program program;
        {
            Screen screen(server.name.c_str());
            program = launch(environment(env));
            ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
            EXPECT_TRUE(screen.wait_for_caption(reported));
        }
        kill(program.pid, SIGTERM);
        // A second in four steps: the program runs, neither does, the server runs, neither does.
        for (int step = 0; c.starved && !has_exited(program.pid); step = (step + 1) % 4) {
            const pid_t runs[] = {program.pid, 0, server.pid, 0};
            kill(program.pid, runs[step] == program.pid ? SIGCONT : SIGSTOP);
            kill(server.pid, runs[step] == server.pid ? SIGCONT : SIGSTOP);
            sleep_ms(step % 2 ? 400 : 100);
        }
        kill(program.pid, SIGCONT);
        finish(program);
        kill(server.pid, SIGCONT);
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
        EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << program.out_text;
    }
}

// A binary PPM of 640x480, as the tests' preload writes a frame; empty where there is none.
Picture read_ppm(const std::string &file)
{
    Picture p;
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, top = 0;
    in >> magic >> width >> height >> top;
    in.get();
    if (magic != "P6" || width != 640 || height != 480 || top != 255)
        return p;
    p.width = width;
    p.height = height;
    p.rgb.resize(std::size_t(width) * height * 3);
    in.read(reinterpret_cast<char *>(p.rgb.data()), std::streamsize(p.rgb.size()));
    if (!in)
        p.rgb.clear();
    return p;
}

// The frame the window shows, channel by channel against the same frame read back from GL by
// the program itself: bytes swapped between GL and the screen (a big-endian client on a
// little-endian X server) or a driver that lights wrongly show there, where judging lit, black
// and white could not. The pinned field's third frame, held on the screen by the preload.
TEST(Program, TheWindowShowsTheFrameGLDrewChannelByChannel)
{
#if defined(__arm__)
    if (under_emulator())
        GTEST_SKIP() << "llvmpipe lights wrongly under qemu-arm (Mesa's, not the program's: "
                        "softpipe, GALLIUM_DRIVER=softpipe, lights it right): a known wrong GL";
#endif
    const std::string file = "/tmp/drallen-frame-" + std::to_string(getpid()) + ".ppm";
    Screen screen;
    Program program = launch(environment({{"DRALLEN_PICTURE", file},
                                          {"DRALLEN_PICTURE_FRAME", "3"},
                                          {"DRALLEN_PICTURE_SHOWN", "1"},
                                          {"DRALLEN_MS_PER_FRAME", "50"}}));
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    int status = 0;
    ASSERT_EQ(waitpid(program.pid, &status, WUNTRACED), program.pid);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended before its frame was held: " << status;
    Picture shown = grab_window(screen.dpy, screen.inner);
    kill(program.pid, SIGKILL);
    finish(program);
    Picture drawn = read_ppm(file);
    std::remove(file.c_str());
    ASSERT_FALSE(drawn.empty()) << "no frame read back from GL";
    ASSERT_FALSE(shown.empty()) << "the window could not be read";
    long off = 0, lit = 0;
    int most = 0;
    for (std::size_t i = 0; i < drawn.rgb.size(); i += 3) {
        int d = 0;
        for (std::size_t c = 0; c < 3; c++)
            d = std::max(d, std::abs(int(shown.rgb[i + c]) - int(drawn.rgb[i + c])));
        off += d > 0;
        most = std::max(most, d);
        lit += drawn.rgb[i] || drawn.rgb[i + 1] || drawn.rgb[i + 2];
    }
    EXPECT_GT(lit, 10000) << "a frame with spheres in it";
    EXPECT_EQ(off, 0) << "pixels whose colour differs, by up to " << most << " of 255";
}

// Waits until a signal sent to the process is no longer pending there: its handler has run.
bool signal_taken(pid_t pid, int signal)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    const unsigned long long bit = 1ULL << (signal - 1);
    auto deadline = Clock::now() + patience;
    for (;;) {
        std::ifstream in(status);
        unsigned long long pending = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
                pending |= std::stoull(line.substr(7), nullptr, 16);
        if (!(pending & bit))
            return true;
        if (Clock::now() > deadline)
            return false;
        sleep_ms(1);
    }
}

// A person who will not wait: with each frame 40 s long (the display answering all along), a
// quit and a second one a moment later end the program at once, its output written out, its
// line saying it did not close the display. The second is sent once the first has reached the
// program, and a look (250 ms) later: sooner, it is the same quit sent twice.
TEST(Program, ASecondQuitSignalEndsItAtOnceWhileTheWayOutIsHeldUp)
{
    XServer server = start_x_server();
    ASSERT_FALSE(server.name.empty());
    Program program;
    {
        Screen screen(server.name.c_str());
        program =
            launch(environment({{"DISPLAY", server.name}, {"DRALLEN_SLOW_SWAP_MS", "40000"}}));
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    }
    std::string version = first_line(program);
    kill(program.pid, SIGINT);
    EXPECT_TRUE(signal_taken(program.pid, SIGINT));
    sleep_ms(300);
    kill(program.pid, SIGTERM);
    finish(program);
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    EXPECT_TRUE(exited_with(program, 1)) << program.status;
    EXPECT_EQ(program.err_text, "Secondo segnale di chiusura: uscita senza chiudere il display\n");
    EXPECT_EQ(program.out_text.substr(0, version.size()), version);
}

// A driver that does not exist stops SDL itself; the dummy driver starts SDL but has no OpenGL;
// the off-screen one (SDL2's, under the compatibility library) has OpenGL but shows nothing.
// The program must not run on blind: one line on standard error, status 1.
TEST(Program, FailsWithOneLineWhenNoGLWindowCanBeHad)
{
    for (const char *driver : {"no-such-driver", "dummy", "offscreen"}) {
        SCOPED_TRACE(driver);
        const std::string line = failure_with_driver(driver);
        // No session asks Mesa for software GL; on SDL2's off-screen driver it would say that it
        // may not, on a line of its own.
        Program program =
            launch(environment({{"SDL_VIDEODRIVER", driver}, {"LIBGL_ALWAYS_SOFTWARE", unset}}));
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, line);
        EXPECT_EQ(program.out_text, "");
    }
}

// Without a display SDL falls back to a driver that shows nothing: a text terminal (classic) or
// off-screen GL (sdl12-compat on SDL2), and the line names the display, at once. On SDL3 SDL's
// own start fails, and the line is the one for that.
TEST(NoDisplay, FailsNamingTheDisplay)
{
    const std::string unused = unused_display();
    const struct {
        std::optional<std::string> display;
        std::string reason;
    } cases[] = {{unset, "nessun display (DISPLAY non impostata)"},
                 {"", "nessun display (DISPLAY non impostata)"},
                 {unused, "display " + unused + " non raggiungibile"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display ? "DISPLAY=" + *c.display : "DISPLAY unset");
        // As from a shell: with no TERM at all, classic SDL's text-terminal driver (libcaca on
        // ncurses) ends the process itself, "Error opening terminal", before the program speaks.
        Program program = launch(environment({{"DISPLAY", c.display}, {"TERM", "dumb"}}));
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        // Classic SDL's text-terminal driver writes its control sequences to standard output.
        EXPECT_EQ(program.err_text, no_display_line(c.display, c.reason));
    }
}

// Started as cron or a service starts it, with no terminal and no display: the program's own
// line, and nothing of a text-terminal driver's on standard output, with a TERM or without.
TEST(NoDisplay, AJobWithNoTerminalSaysSoInItsOwnLine)
{
    for (const std::optional<std::string> &term : {unset, std::optional<std::string>("xterm")}) {
        SCOPED_TRACE(term ? "TERM=" + *term : "no TERM");
        Setting setting = environment({{"TERM", term}});
        setting.bare = true;
        setting.own_session = true;
        Program program = launch(setting);
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text,
                  no_display_line(unset, "nessun display (DISPLAY non impostata)"));
        EXPECT_EQ(program.out_text, "");
    }
}

// Outside text the program repeats, here the display's name, has its control characters shown
// escaped: it can neither retitle nor clear the terminal, and the line stays one line.
TEST(NoDisplay, TextFromTheEnvironmentIsShownEscaped)
{
    const std::string unused = unused_display();
    const struct {
        std::string display, shown;
    } cases[] = {{"\x1b]0;retitled\x07" + unused, "\\x1b]0;retitled\\x07" + unused},
                 {"\x1b[2J\n" + unused, "\\x1b[2J\\x0a" + unused}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        Program program = launch(environment({{"DISPLAY", c.display}, {"TERM", "dumb"}}));
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text,
                  no_display_line(c.display, "display " + c.shown + " non raggiungibile"));
    }
}

// On a terminal a text-terminal driver switches to the alternate screen; the line must come
// after SDL has switched back, or it goes with that screen. With no display, and with such a
// driver named by the user (libcaca, which classic SDL has and gives no OpenGL).
TEST(NoDisplay, LeavesTheReasonOnTheTerminal)
{
    const struct {
        std::string variables, line;
    } cases[] = {
        {"", no_display_line(unset, "nessun display (DISPLAY non impostata)")},
        {"SDL_VIDEODRIVER=caca", in_child([] {
             unsetenv("DISPLAY");
             return failure_with_driver("caca");
         })},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.variables.empty() ? "no display" : c.variables);
        char folder[] = "/tmp/drallen-terminal-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        const std::string socket = std::string(folder) + "/tmux";
        // The sanitizers' runtime, if any, is for the program, not for tmux.
        const std::string tmux = "env -u LD_PRELOAD tmux -f /dev/null -S " + socket;
        // Whatever the outcome, the tmux server ends, and with it the shell and the program,
        // and the folder goes.
        struct CleanUp {
            std::string tmux, folder;
            ~CleanUp()
            {
                EXPECT_EQ(std::system((tmux + " kill-server").c_str()), 0);
                EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
            }
        } clean_up{tmux, folder};
        std::string program = "env -u DISPLAY " + c.variables;
        for (const char *name :
             {"LD_PRELOAD", "LD_LIBRARY_PATH", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (const char *value = getenv(name))
                program += std::string(" ") + name + "='" + value + "'";
        // The shell then waits on the terminal, so the screen stays as the program left it.
        program += " " + drallen_command() + "; echo status \\$?; " + tmux +
                   " wait-for -S ended; read nothing";
        const std::string start = tmux + " new-session -d -x 120 -y 30 \"" + program + "\"";
        ASSERT_EQ(std::system(start.c_str()), 0) << start;
        ASSERT_EQ(std::system(("timeout 30 " + tmux + " wait-for ended").c_str()), 0)
            << "the program did not end";

        std::string screen;
        FILE *capture = popen((tmux + " capture-pane -p").c_str(), "r");
        ASSERT_NE(capture, nullptr);
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, capture)) > 0;)
            screen.append(buf, n);
        pclose(capture);
        EXPECT_NE(screen.find(c.line + "status 1\n"), std::string::npos) << screen;
    }
}

// A closed descriptor would be taken by the X connection, and the version line written into it.
TEST(Streams, DrawsAndEndsWithStandardStreamsClosed)
{
    for (const std::set<int> &closed : {std::set<int>{1}, std::set<int>{0, 1, 2}}) {
        SCOPED_TRACE(closed.size() == 1 ? "standard output closed" : "all three closed");
        {
            Screen screen;
            Setting setting;
            setting.closed = closed;
            Program program = launch(setting);
            ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
            EXPECT_TRUE(screen.wait_until(coloured, 3, patience)) << "the spheres never showed";
            screen.press(XK_Escape);
            finish(program);
            EXPECT_TRUE(exited_with(program, 0)) << program.status;
        }
        // Nothing left the server grabbed or its connections in a tangle.
        Display *other = XOpenDisplay(virtual_display_name());
        ASSERT_NE(other, nullptr);
        XGrabServer(other);
        XUngrabServer(other);
        XSync(other, False);
        XCloseDisplay(other);
    }
}

// Output that no one reads is lost, and the program goes on: before the version line, and with a
// rate line waiting in the buffer for the exit.
TEST(Streams, OutlivesTheReaderOfItsOutput)
{
    for (bool from_the_start : {true, false}) {
        SCOPED_TRACE(from_the_start ? "reader gone before the version line"
                                    : "reader gone with a rate line buffered");
        Screen screen;
        Setting setting;
        setting.reader_gone = from_the_start;
        Program program = launch(setting);
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        if (!from_the_start) {
            EXPECT_FALSE(first_line(program).empty());
            EXPECT_TRUE(screen.wait_for_caption(reported));
            close(program.out);
            program.out = -1;
        }
        EXPECT_TRUE(screen.wait_until(coloured, 3, patience)) << "the spheres never showed";
        screen.press(XK_Escape);
        finish(program);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
    }
}

// When the X server goes away the program ends at once, with one line, keeping what it had
// buffered for standard output.
TEST(Streams, EndsWhenTheDisplayGoesAway)
{
    XServer server = start_x_server();
    ASSERT_FALSE(server.name.empty());
    Program program;
    {
        Screen screen(server.name.c_str());
        program = launch(environment({{"DISPLAY", server.name}}));
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        EXPECT_TRUE(screen.wait_for_caption(reported));
    }
    kill(server.pid, SIGKILL);
    waitpid(server.pid, nullptr, 0);
    finish(program);
    EXPECT_TRUE(exited_with(program, 1)) << program.status;
    EXPECT_EQ(program.err_text, "Connessione al display " + server.name + " perduta\n");
    EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
        << program.out_text;
}

// The window taken away from outside, with its connection (xkill): the display is lost to the
// program; or alone, destroyed by another client while the display answers, which the line
// says. In the same words on every runtime, with its output written out, status 1.
TEST(Streams, EndsWhenItsWindowIsTakenAway)
{
    const std::string lost =
        std::string("Connessione al display ") + virtual_display_name() + " perduta\n";
    const std::string taken = std::string("Finestra tolta da un altro programma del display ") +
                              virtual_display_name() + "\n";
    const struct {
        const char *how;
        void (*take)(Display *, Window);
        const std::string &line;
    } cases[] = {
        {"xkill", [](Display *d, Window w) { XKillClient(d, w); }, lost},
        {"destroyed by another client", [](Display *d, Window w) { XDestroyWindow(d, w); }, taken},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        Screen screen;
        Program program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        EXPECT_TRUE(screen.wait_for_caption(reported));
        c.take(screen.dpy, screen.top);
        XSync(screen.dpy, False);
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text, c.line);
        EXPECT_NE(program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << program.out_text;
    }
}

// Under a limit on open files that leaves one or two free, the X connection or GL's driver
// cannot be had: the line says so, not that the display does not answer.
TEST(Limits, WithNoDescriptorFreeTheLineSaysSo)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own to report in";
#endif
    if (under_emulator())
        GTEST_SKIP() << "under an emulator the limit counts the emulator's own files";
    for (int limit : {4, 5}) {
        SCOPED_TRACE(std::to_string(limit) + " descriptors");
        Setting setting;
        setting.wrapper = {"prlimit", "--nofile=" + std::to_string(limit), "--"};
        Program program = launch(setting);
        finish(program);
        EXPECT_TRUE(exited_with(program, 1)) << program.status;
        EXPECT_EQ(program.err_text,
                  "Impossibile aprire la finestra OpenGL: nessun descrittore di file libero\n");
        EXPECT_EQ(program.out_text, "");
    }
}

// What became of the program under a limit: "draws", "ends" (status 1, one line of its own),
// "crashes" (a fatal signal's status), "ended by SIGTERM" (its first frame never came), or what
// went wrong.
std::string outcome_under(long megabytes)
{
    Screen screen;
    Setting setting;
    setting.wrapper = {"prlimit", "--as=" + std::to_string(std::uint64_t(megabytes) << 20), "--"};
    Program program = launch(setting);
    int ended = int(syscall(SYS_pidfd_open, program.pid, 0));
    auto deadline = Clock::now() + patience;
    auto has_ended = [&] {
        pollfd fd{ended, POLLIN, 0};
        return poll(&fd, 1, 0) == 1;
    };
    // Until it ends or its window shows lit spheres, three frames in a row.
    XEvent ev;
    int in_a_row = 0;
    bool black_report = false;
    while (!has_ended() && in_a_row < 3 && Clock::now() < deadline) {
        if (!screen.top) {
            pollfd fds[2] = {{ConnectionNumber(screen.dpy), POLLIN, 0}, {ended, POLLIN, 0}};
            if (poll(fds, 2, millis_left(deadline)) > 0 && fds[0].revents)
                while (XPending(screen.dpy)) {
                    XNextEvent(screen.dpy, &ev);
                    if (ev.type == MapNotify && !screen.top) {
                        screen.top = ev.xmap.window;
                        screen.wait_for_window(); // finds its inner window
                    }
                }
            continue;
        }
        Picture p = screen.grab();
        in_a_row = !p.empty() && coloured(p) ? in_a_row + 1 : 0;
        black_report = black_report || (in_a_row == 0 && reported(screen.caption()));
    }
    close(ended);
    std::string result;
    if (in_a_row >= 3) {
        screen.press(XK_Escape);
        finish(program);
        // Mesa short of address space can crash on the way out too: the crash's own status.
        const bool crashed =
            WIFSIGNALED(program.status) &&
            std::set<int>{SIGSEGV, SIGBUS, SIGABRT}.count(WTERMSIG(program.status));
        result = exited_with(program, 0) ? "draws"
                 : crashed               ? "crashes"
                                         : "drew, then ended " + std::to_string(program.status);
    } else if (black_report) {
        kill(program.pid, SIGKILL);
        finish(program);
        result = "reported a rate in a black window";
    } else if (Clock::now() >= deadline) {
        // Mesa's threads may wait for ever for one it could not start, the display answering
        // all along: the way out is then bounded.
        auto sent = Clock::now();
        kill(program.pid, SIGTERM);
        finish(program, way_out_bound + scheduling_margin);
        result = Clock::now() - sent < way_out_bound + scheduling_margin
                     ? "ended by SIGTERM"
                     : "hung, even after SIGTERM";
    } else {
        finish(program);
        // Mesa may say first, in lines of its own, what it could not load.
        const std::regex own_line("(libGL error: [^\n]*\n)*(Inizializzazione SDL fallita: |"
                                  "Impossibile aprire la finestra OpenGL: |Memoria insufficiente "
                                  "per |Errore del server X: )[^\n]*\n");
        if (exited_with(program, 1) && std::regex_match(program.err_text, own_line))
            result = "ends";
        else if (WIFSIGNALED(program.status) &&
                 std::set<int>{SIGSEGV, SIGBUS, SIGABRT, SIGILL, SIGFPE}.count(
                     WTERMSIG(program.status)))
            result = "crashes";
        else
            result = "ended with status " + std::to_string(program.status) + ", writing \"" +
                     program.err_text + "\"";
    }
    return result;
}

// Under an address-space limit the program draws, or ends with one line of its own, or crashes
// with the crash's own status: never a hang, never a black window that reports rates. Where
// Mesa's software GL runs out depends on the machine (a thread for each core), so the test
// finds it: it halves the limit from where the program draws until it does not, then looks
// between the two. Far below, GL cannot even load its driver: that is not what is tried.
TEST(Limits, UnderAnAddressSpaceLimitItDrawsOrEndsButNeverHangs)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#endif
    if (under_emulator())
        GTEST_SKIP() << "under an emulator a limit measures the emulator, not the program";
    const std::set<std::string> fine = {"draws", "ends", "crashes", "ended by SIGTERM"};
    long draws = 0, fails = 0; // the lowest limit it drew under, the highest it did not
    auto try_limit = [&](long megabytes) {
        std::string seen = outcome_under(megabytes);
        std::printf("%ld MB: %s\n", megabytes, seen.c_str());
        EXPECT_TRUE(fine.count(seen)) << megabytes << " MB: " << seen;
        if (seen == "draws")
            draws = megabytes;
        else if (!fails || megabytes > fails)
            fails = megabytes;
    };
    for (long megabytes = 16384; megabytes >= 32 && !fails; megabytes /= 2)
        try_limit(megabytes);
    ASSERT_GT(draws, 0) << "the program drew under no limit tried";
    ASSERT_GT(fails, 0) << "no limit tried stopped the program";
    for (int step = 0; step < 4; step++)
        try_limit((draws + fails) / 2);
}

TEST_F(Running, SAndATurnLightingOffAndOn)
{
    screen.press(XK_s);
    EXPECT_TRUE(screen.wait_until(unlit)) << "every lit pixel pure white";
    screen.press(XK_a);
    EXPECT_TRUE(screen.wait_until(coloured));
}

// Light 2 adds its ambient to every sphere and lights their lower sides: measured over 120
// fields, 4 moments each, it brightens them by 36% to 270%, but for the moment the eye is inside
// a sphere.
TEST_F(Running, TwoTogglesTheSecondLight)
{
    double off = brightness(screen);
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return p.mean_lit_brightness() > off * 1.15;
    })) << "brightness before: "
        << off;
    double on = brightness(screen);
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return p.mean_lit_brightness() < on / 1.15;
    })) << "brightness before: "
        << on;

    // Pressed while lighting is off, it shows once lighting is back.
    off = brightness(screen);
    screen.press(XK_s);
    ASSERT_TRUE(screen.wait_until(unlit));
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until(unlit, 10));
    screen.press(XK_a);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return coloured(p) && p.mean_lit_brightness() > off * 1.15;
    })) << "brightness before: "
        << off;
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

// One of the layout's groups locked, as a group key does.
void lock_group(const std::string &display, int group)
{
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XkbLockGroup(d, XkbUseCoreKbd, unsigned(group));
    XSync(d, False);
    XCloseDisplay(d);
}

// A keyboard as its user has it: a layout, and one of its groups locked.
void set_layout(const std::string &display, const std::string &layout, int group)
{
    // The sanitizers' runtime, if any, is for the program, not for setxkbmap.
    const std::string command = "env -u LD_PRELOAD setxkbmap -display " + display + " " + layout;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    lock_group(display, group);
}

// Each command through the key that carries its character in the group, judged from the
// picture, then Escape. On AZERTY the key where US has a is q: it must not light the spheres.
void use_every_command(const std::string &display, bool azerty, int group)
{
    Screen screen(display.c_str());
    Program program = launch(environment({{"DISPLAY", display}}));
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    ASSERT_TRUE(screen.wait_until(coloured, 3, patience));
    auto key = [&](KeySym sym) { screen.press_code(key_carrying(screen.dpy, sym, group)); };
    key(XK_s);
    EXPECT_TRUE(screen.wait_until(unlit));
    if (azerty) {
        screen.press_code(38); // q, where a US keyboard has a
        EXPECT_TRUE(screen.wait_until(unlit, 10));
    }
    key(XK_a);
    EXPECT_TRUE(screen.wait_until(coloured));
    double off = brightness(screen);
    key(XK_2);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return p.mean_lit_brightness() > off * 1.15;
    })) << "brightness before: "
        << off;
    key(XK_w);
    EXPECT_TRUE(screen.wait_until(wireframe));
    key(XK_p);
    EXPECT_TRUE(screen.wait_until(points));
    key(XK_f);
    EXPECT_TRUE(screen.wait_until(solid));
    screen.press_code(9); // Escape
    finish(program);
    EXPECT_TRUE(exited_with(program, 0)) << program.status;
}

// Every command on every layout, through the keys its user presses.
TEST(Keys, EveryLayoutReachesEveryCommand)
{
    const struct {
        std::string layout;
        int group;
    } cases[] = {{"-layout us", 0},    {"-layout de", 0}, {"-layout us -variant dvorak", 0},
                 {"-layout fr", 0},    {"-layout be", 0}, {"-layout cz", 0},
                 {"-layout us,ru", 1}, {"-layout gr", 0}, {"-layout us,gr", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout + ", group " + std::to_string(c.group + 1));
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        ASSERT_NO_FATAL_FAILURE(set_layout(server.name, c.layout, c.group));
        ASSERT_NO_FATAL_FAILURE(use_every_command(server.name, c.layout == "-layout fr", c.group));
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
    }
}

// A layout or group changed while the program runs counts from the next key, on SDL 1.2 on SDL2
// too, whose key table stays as it was at the first key press: from US to AZERTY, the key of q
// must not light the spheres and the key of a must.
TEST(Keys, ALayoutOrGroupChangedWhileRunningCountsFromTheNextKey)
{
    const struct {
        const char *change;
        std::string layout;
        std::function<void(const std::string &)> to_french;
    } cases[] = {
        {"setxkbmap fr", "-layout us",
         [](const std::string &display) { set_layout(display, "-layout fr", 0); }},
        {"the French group locked", "-layout us,fr",
         [](const std::string &display) { lock_group(display, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        ASSERT_NO_FATAL_FAILURE(set_layout(server.name, c.layout, 0));
        {
            Screen screen(server.name.c_str());
            Program program = launch(environment({{"DISPLAY", server.name}}));
            ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
            ASSERT_TRUE(screen.wait_until(coloured, 3, patience));
            screen.press_code(39); // s on both layouts
            ASSERT_TRUE(screen.wait_until(unlit));
            c.to_french(server.name);
            screen.press_code(38); // q now, a before
            EXPECT_TRUE(screen.wait_until(unlit, 10));
            screen.press_code(24); // a now, q before
            EXPECT_TRUE(screen.wait_until(coloured));
            screen.press_code(9);
            finish(program);
            EXPECT_TRUE(exited_with(program, 0)) << program.status;
        }
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
    }
}

// Alone, so that an Escape that did nothing would leave the program running; and with a close
// behind it, which must change nothing.
TEST(Program, EscapeEndsAtOnceAloneOrWithACloseBehindIt)
{
    for (bool close_behind : {false, true}) {
        SCOPED_TRACE(close_behind ? "a close behind it" : "alone");
        Screen screen;
        Program program = launch();
        ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
        ASSERT_TRUE(screen.wait_until(coloured, 3, patience));
        screen.press(XK_Escape);
        if (close_behind)
            screen.close_window();
        finish(program);
        EXPECT_TRUE(exited_with(program, 0)) << program.status;
        EXPECT_EQ(program.err_text, "");
    }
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
    const std::regex report(R"(Drallen - FPS : (\d+(\.\d+)?))");
    EXPECT_TRUE(screen.wait_for_caption([&](const std::string &c) {
        caption = c;
        return std::regex_match(caption, rate, report);
    })) << caption;
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(5));
    // The rate line waits in the program's buffer: the pipe holds the version line alone.
    const std::string version = first_line(program) + "\n";
    EXPECT_EQ(output_so_far(program), version);
    screen.press(XK_Escape);
    finish(program);
    EXPECT_TRUE(exited_with(program, 0));
    std::string line = "Frames al secondo = " + rate[1].str() + " FPS\n";
    std::size_t second_line = program.out_text.find('\n') + 1;
    EXPECT_EQ(program.out_text.substr(second_line, line.size()), line) << program.out_text;
}

} // namespace
