// SPDX-License-Identifier: MIT
// What the end-to-end tests of the real program share: a person's view of its window on the
// test's own X server (pixels, caption, keys through XTest, the close), and the helpers that
// start it in the places the tests put it.
#pragma once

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

    // Looks at every new frame until `holds` is true of `times` frames in a row, for `frames`
    // frames at most; any one of them may take `patience`.
    testing::AssertionResult wait_until(const std::function<bool(const Picture &)> &holds,
                                        int times = 3, int frames = reaction_frames)
    {
        int shown = 0;
        return holds_in_a_row([&] { return grab(); }, holds, times,
                              [&] { return ++shown < frames && next_frame(); });
    }

    // Waits for the window's next frame (its damage), for `patience` at most.
    bool next_frame()
    {
        auto deadline = Clock::now() + patience;
        XEvent ev;
        while (next_event(ev, deadline))
            if (ev.type == damage_event + XDamageNotify)
                return true;
        return false;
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

inline double brightness(Screen &screen)
{
    return mean_brightness([&] { return screen.grab(); });
}

// The line due for a driver named in SDL_VIDEODRIVER, from what SDL itself does with it in this
// process, on the same library.
inline std::string failure_with_driver(const char *driver)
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
inline bool on_sdl3()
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
inline std::string in_child(const std::function<std::string()> &work)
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
inline std::string no_display_line(const std::optional<std::string> &display,
                                   const std::string &reason)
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
inline bool connecting(pid_t pid)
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
inline bool reported(const std::string &caption)
{
    return caption.rfind("Drallen - FPS : ", 0) == 0;
}

// The window class the desktop entry promises.
inline std::string startup_wm_class()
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
inline std::string unused_display()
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
        ASSERT_TRUE(screen.wait_until(coloured)) << "the lit spheres never showed";
    }
    void TearDown() override
    {
        if (program.status == -1) {
            screen.press(XK_Escape);
            finish(program);
        }
    }
};

inline long long ms(Clock::duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

inline bool has_exited(pid_t pid)
{
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

inline void sleep_ms(long ms)
{
    timespec left = {ms / 1000, ms % 1000 * 1000000};
    while (nanosleep(&left, &left) != 0) {
    }
}

// A binary PPM of 640x480, as the tests' preload writes a frame; empty where there is none.
inline Picture read_ppm(const std::string &file)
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

// Waits until a signal sent to the process is no longer pending there: its handler has run.
inline bool signal_taken(pid_t pid, int signal)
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

// What became of the program under a limit: "draws", "ends" (status 1, one line of its own),
// "crashes" (a fatal signal's status), "ended by SIGTERM" (its first frame never came), or what
// went wrong.
inline std::string outcome_under(long megabytes)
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

// One of the layout's groups locked, as a group key does.
inline void lock_group(const std::string &display, int group)
{
    Display *d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XkbLockGroup(d, XkbUseCoreKbd, unsigned(group));
    XSync(d, False);
    XCloseDisplay(d);
}

// A keyboard as its user has it: a layout, and one of its groups locked.
inline void set_layout(const std::string &display, const std::string &layout, int group)
{
    // The sanitizers' runtime, if any, is for the program, not for setxkbmap.
    const std::string command = "env -u LD_PRELOAD setxkbmap -display " + display + " " + layout;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    lock_group(display, group);
}

// Each command through the key that carries its character in the group, judged from the
// picture, then Escape. On AZERTY the key where US has a is q: it must not light the spheres.
inline void use_every_command(const std::string &display, bool azerty, int group)
{
    Screen screen(display.c_str());
    Program program = launch(environment({{"DISPLAY", display}}));
    ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
    ASSERT_TRUE(screen.wait_until(coloured));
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

} // namespace
