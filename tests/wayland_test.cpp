// SPDX-License-Identifier: MIT
// The real program natively on Wayland, on a headless sway of the test's own, driven as a person
// would: keys through a virtual keyboard, the caption and size from the compositor's window tree,
// pixels from its screenshots (grim), closing and going away as a compositor does.
#include "picture.h"
#include "spawned.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <gtest/gtest.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <glob.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t unprivileged = 65534; // nobody: sway refuses to run as root

std::string read_all(FILE *f)
{
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        text.append(buf, n);
    return text;
}

// A headless sway, one per case: sway 1.7 may crash when a window opens and closes without a
// frame, and a case that ends the compositor needs one of its own.
struct Compositor {
    std::string folder;  // its configuration, log and runtime folder; removed at the end
    std::string runtime; // its XDG_RUNTIME_DIR, mode 0700, its user's
    std::string socket;  // the Wayland socket, by absolute path
    std::string ipc;     // sway's own socket
    pid_t pid = -1;
    bool tiled = false; // sway's own layout, which stretches a window over its tile

    void start()
    {
        char name[] = "/tmp/drallen-sway-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
        runtime = folder + "/run";
        const std::string ready = folder + "/ready", config = folder + "/config";
        const bool root = geteuid() == 0;
        ASSERT_EQ(chmod(name, 0755), 0);
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "/client").c_str(), 0700), 0);
        ASSERT_EQ(mkfifo(ready.c_str(), 0666), 0);
        ASSERT_EQ(chmod(ready.c_str(), 0666), 0);
        if (root) {
            ASSERT_EQ(chown(runtime.c_str(), unprivileged, unprivileged), 0);
        }
        FILE *f = fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // Floating, or the window would be stretched to the whole output; tiled, on an output
        // wider than 4:3. The last line says the compositor is taking clients.
        std::fprintf(f,
                     "xwayland disable\n"
                     "output HEADLESS-1 resolution %s\n"
                     "default_border none\n"
                     "default_floating_border none\n"
                     "%s"
                     "exec sh -c 'echo >%s'\n",
                     tiled ? "1280x800" : "800x600",
                     tiled ? "" : "for_window [title=\".*\"] floating enable\n", ready.c_str());
        std::fclose(f);

        int fifo = open(ready.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fifo, 0);
        const std::string log = folder + "/sway.log";
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            if (root && (setgroups(0, nullptr) != 0 || setgid(unprivileged) != 0 ||
                         setuid(unprivileged) != 0))
                _exit(126);
            const std::string env_runtime = "XDG_RUNTIME_DIR=" + runtime;
            const std::string home = "HOME=" + folder;
            const char *envp[] = {env_runtime.c_str(),
                                  home.c_str(),
                                  "PATH=/usr/local/bin:/usr/bin:/bin",
                                  "WLR_BACKENDS=headless",
                                  "WLR_RENDERER=pixman",
                                  "WLR_LIBINPUT_NO_DEVICES=1",
                                  nullptr};
            execle("/usr/bin/env", "env", "sway", "-c", config.c_str(), nullptr, envp);
            _exit(127);
        }
        int ended = int(syscall(SYS_pidfd_open, pid, 0));
        pollfd fds[2] = {{fifo, POLLIN, 0}, {ended, POLLIN, 0}};
        int got = poll(fds, 2, int(std::chrono::milliseconds(patience).count()));
        close(fifo);
        close(ended);
        ASSERT_TRUE(got > 0 && (fds[0].revents & POLLIN) && !fds[1].revents)
            << "sway did not start; its log:\n"
            << log_text();

        glob_t found;
        ASSERT_EQ(glob((runtime + "/wayland-*").c_str(), 0, nullptr, &found), 0);
        for (std::size_t i = 0; i < found.gl_pathc; i++)
            if (!std::regex_search(found.gl_pathv[i], std::regex("[.]lock$")))
                socket = found.gl_pathv[i];
        globfree(&found);
        ASSERT_EQ(glob((runtime + "/sway-ipc.*.sock").c_str(), 0, nullptr, &found), 0);
        ipc = found.gl_pathv[0];
        globfree(&found);
    }

    std::string log_text() const
    {
        FILE *f = fopen((folder + "/sway.log").c_str(), "r");
        std::string text = f ? read_all(f) : "(no log)";
        if (f)
            std::fclose(f);
        return text;
    }

    // Tools of the compositor's own, run as a client of it, never with the sanitizers' runtime.
    std::string tool(const std::string &command) const
    {
        return "env -u LD_PRELOAD WAYLAND_DISPLAY='" + socket + "' XDG_RUNTIME_DIR='" + folder +
               "/client' " + command;
    }

    void kill_now()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    ~Compositor()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!folder.empty()) {
            EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
        }
    }
};

// A connection to sway's own socket: messages of "i3-ipc", a length and a type, then JSON.
struct Ipc {
    int fd = -1;

    void open(const Compositor &c)
    {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(c.ipc.size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, c.ipc.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    }

    void send(uint32_t type, const std::string &payload)
    {
        std::string message = "i3-ipc";
        uint32_t header[2] = {uint32_t(payload.size()), type};
        message.append(reinterpret_cast<const char *>(header), sizeof header);
        message += payload;
        ASSERT_EQ(write(fd, message.data(), message.size()), ssize_t(message.size()));
    }

    bool read_exactly(char *to, std::size_t size, Clock::time_point deadline)
    {
        for (std::size_t got = 0; got < size;) {
            pollfd p{fd, POLLIN, 0};
            ssize_t n;
            if (poll(&p, 1, millis_left(deadline)) != 1 ||
                (n = read(fd, to + got, size - got)) <= 0)
                return false;
            got += std::size_t(n);
        }
        return true;
    }

    // The next message, or false at the deadline; events have the high bit of their type set.
    bool receive(std::string &payload, uint32_t &type, Clock::time_point deadline)
    {
        char header[14];
        if (!read_exactly(header, sizeof header, deadline))
            return false;
        uint32_t size;
        std::memcpy(&size, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        payload.assign(size, '\0');
        return read_exactly(payload.data(), size, deadline);
    }

    // A request and its answer.
    std::string ask(uint32_t type, const std::string &payload)
    {
        send(type, payload);
        std::string answer;
        uint32_t got = 0;
        while (receive(answer, got, Clock::now() + patience) && got != type)
            ;
        return answer;
    }

    ~Ipc()
    {
        if (fd >= 0)
            close(fd);
    }
};

constexpr uint32_t run_command = 0, subscribe = 2, get_tree = 4;

// The compositor's window events, from a subscription made before the program starts, so that
// none is missed.
struct WindowEvents {
    Ipc ipc;

    void subscribe_to(const Compositor &c)
    {
        ASSERT_NO_FATAL_FAILURE(ipc.open(c));
        std::string reply = ipc.ask(subscribe, "[\"window\"]");
        ASSERT_NE(reply.find("\"success\": true"), std::string::npos) << reply;
    }

    bool next(std::string &event, Clock::time_point deadline)
    {
        uint32_t type = 0;
        while (ipc.receive(event, type, deadline))
            if (type & 0x80000000u)
                return true;
        return false;
    }
};

// A field of a window event's container: the first one of that name, which is the window's own.
std::string field(const std::string &event, const std::string &name)
{
    std::smatch m;
    if (std::regex_search(
            event, m, std::regex("\"" + name + "\":\\s*(\"((?:[^\"\\\\]|\\\\.)*)\"|[^,}\\s]*)")))
        return m[2].matched ? m[2].str() : m[1].str();
    return "";
}

// One keyboard for the whole case, made before the window: a new keyboard's first keys would be
// lost on a window that has not yet taken it.
struct Keyboard {
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    zwp_virtual_keyboard_manager_v1 *manager = nullptr;
    zwp_virtual_keyboard_v1 *keyboard = nullptr;

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t)
    {
        auto *k = static_cast<Keyboard *>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !k->seat)
            k->seat =
                static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            k->manager = static_cast<zwp_virtual_keyboard_manager_v1 *>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    static void global_remove(void *, wl_registry *, uint32_t) {}

    const char *layout = "us"; // the keymap it carries, by xkb's name

    void make(const Compositor &c)
    {
        display = wl_display_connect(c.socket.c_str());
        ASSERT_NE(display, nullptr);
        static const wl_registry_listener listener = {global, global_remove};
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &listener, this);
        wl_display_roundtrip(display);
        ASSERT_NE(seat, nullptr);
        ASSERT_NE(manager, nullptr) << "the compositor offers no virtual keyboards";
        keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);

        xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        ASSERT_NE(context, nullptr);
        const xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
        xkb_keymap *keymap =
            xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        ASSERT_NE(keymap, nullptr) << "no " << layout << " keymap (is xkb-data installed?)";
        char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        std::size_t size = std::strlen(text) + 1;
        int fd = memfd_create("keymap", MFD_CLOEXEC);
        ASSERT_EQ(write(fd, text, size), ssize_t(size));
        zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                       uint32_t(size));
        ASSERT_GE(wl_display_roundtrip(display), 0);
        close(fd);
        std::free(text);
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }

    // Key codes are evdev's; with Shift, as a person types Shift+W.
    void press(uint32_t key, bool shift = false)
    {
        auto now = [] {
            return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::now().time_since_epoch())
                                .count());
        };
        if (shift) {
            zwp_virtual_keyboard_v1_key(keyboard, now(), KEY_LEFTSHIFT, 1);
            zwp_virtual_keyboard_v1_modifiers(keyboard, 1, 0, 0, 0); // Shift is the first
        }
        zwp_virtual_keyboard_v1_key(keyboard, now(), key, 1);
        zwp_virtual_keyboard_v1_key(keyboard, now(), key, 0);
        if (shift) {
            zwp_virtual_keyboard_v1_key(keyboard, now(), KEY_LEFTSHIFT, 0);
            zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        }
        wl_display_roundtrip(display);
    }

    ~Keyboard()
    {
        if (keyboard)
            zwp_virtual_keyboard_v1_destroy(keyboard);
        if (manager)
            zwp_virtual_keyboard_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }
};

// The compositor, its keyboard and window events, and the program on it.
struct Session {
    Compositor compositor;
    Keyboard keyboard;
    WindowEvents events;
    Program program;
    int x = 0, y = 0, width = 0, height = 0; // the window's place in the output
    std::string title;                       // the last title the compositor was told

    void start(Environment env = {})
    {
        ASSERT_NO_FATAL_FAILURE(compositor.start());
        ASSERT_NO_FATAL_FAILURE(keyboard.make(compositor));
        ASSERT_NO_FATAL_FAILURE(events.subscribe_to(compositor));
        env.emplace("WAYLAND_DISPLAY", compositor.socket);
        env.emplace("DISPLAY", unset);
        env["XDG_RUNTIME_DIR"] = compositor.folder + "/client";
        // The compositor draws without a GPU, and offers none: Mesa would look for one first
        // and say so on standard error.
        env.emplace("LIBGL_ALWAYS_SOFTWARE", "1");
        program = launch(environment(env));
    }

    // Waits for a window event of the program's that `holds`; keeps the title it carried.
    testing::AssertionResult wait_for(const std::function<bool(const std::string &)> &holds,
                                      Clock::duration within = patience)
    {
        auto deadline = Clock::now() + within;
        std::string event;
        while (events.next(event, deadline)) {
            if (field(event, "app_id") != "drallen")
                continue;
            if (field(event, "name") != "null")
                title = field(event, "name");
            if (holds(event))
                return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << "no such window event; last title \"" << title << "\"";
    }

    // Once the window has the keyboard: its place, from the compositor's tree.
    void wait_for_window()
    {
        if (!wait_for([](const std::string &e) {
                return field(e, "change") == "focus" ||
                       (field(e, "change") == "new" && field(e, "focused") == "true");
            })) {
            kill(program.pid, SIGTERM);
            finish(program);
            FAIL() << "the window never had the focus; the program ended with status "
                   << program.status << ", writing:\n"
                   << program.err_text;
        }
        Ipc ipc;
        ASSERT_NO_FATAL_FAILURE(ipc.open(compositor));
        std::string text = ipc.ask(get_tree, "");
        std::size_t ours = text.find("\"app_id\": \"drallen\"");
        ASSERT_NE(ours, std::string::npos) << text;
        std::size_t rect = text.rfind("\"rect\"", ours);
        std::smatch m;
        std::string tail = text.substr(rect);
        ASSERT_TRUE(
            std::regex_search(tail, m,
                              std::regex("\"x\":\\s*(-?\\d+),\\s*\"y\":\\s*(-?\\d+),\\s*"
                                         "\"width\":\\s*(\\d+),\\s*\"height\":\\s*(\\d+)")));
        x = std::stoi(m[1]);
        y = std::stoi(m[2]);
        width = std::stoi(m[3]);
        height = std::stoi(m[4]);
    }

    Picture grab()
    {
        Picture p;
        const std::string geometry = std::to_string(x) + "," + std::to_string(y) + " " +
                                     std::to_string(width) + "x" + std::to_string(height);
        FILE *shot = popen(compositor.tool("grim -t ppm -g '" + geometry + "' -").c_str(), "r");
        if (!shot)
            return p;
        std::string ppm = read_all(shot);
        pclose(shot);
        int w = 0, h = 0, max = 0, header = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255 ||
            ppm.size() != std::size_t(header) + 1 + std::size_t(w) * h * 3)
            return p;
        p.width = w;
        p.height = h;
        p.rgb.assign(ppm.begin() + header + 1, ppm.end());
        return p;
    }

    // Looks at each new frame until `holds` is true of `times` frames in a row, for `frames`
    // frames at most. A new frame is a screenshot unlike the last, as the view always moves;
    // any one of them may take `patience`.
    testing::AssertionResult wait_until(const std::function<bool(const Picture &)> &holds,
                                        int times = 3, int frames = reaction_frames)
    {
        Picture last;
        int shown = 0;
        bool stalled = false;
        auto next_frame = [&] {
            auto deadline = Clock::now() + patience;
            Picture p = grab();
            while (!p.empty() && p.rgb == last.rgb && !(stalled = Clock::now() > deadline))
                p = grab();
            return last = p;
        };
        return holds_in_a_row(next_frame, holds, times,
                              [&] { return ++shown < frames && !stalled; });
    }

    double brightness()
    {
        return mean_brightness([&] { return grab(); });
    }

    // As the window's close button does: the compositor asks the window to close.
    void close_window()
    {
        Ipc ipc;
        ASSERT_NO_FATAL_FAILURE(ipc.open(compositor));
        std::string reply = ipc.ask(run_command, "[app_id=\"drallen\"] kill");
        ASSERT_NE(reply.find("\"success\": true"), std::string::npos) << reply;
    }

    ~Session()
    {
        if (program.pid > 0 && program.status == -1) {
            kill(program.pid, SIGKILL);
            finish(program);
        }
    }
};

bool reported(const std::string &title)
{
    return title.rfind("Drallen - FPS : ", 0) == 0;
}

// As a Wayland session without X starts it, and with the driver asked for by name while an X
// display (one that does not answer) is also set.
TEST(Wayland, OpensItsWindowAndEndsWhenClosed)
{
    const Environment ways[] = {{}, {{"SDL_VIDEODRIVER", "wayland"}, {"DISPLAY", ":4093"}}};
    for (const auto &env : ways) {
        SCOPED_TRACE(env.empty() ? "WAYLAND_DISPLAY alone" : "SDL_VIDEODRIVER=wayland");
        Session s;
        ASSERT_NO_FATAL_FAILURE(s.start(env));
        EXPECT_TRUE(std::regex_match(first_line(s.program), std::regex(R"(\d+\.\d+.*)")))
            << s.program.out_text;
        ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
        EXPECT_EQ(s.title, "Drallen");
        EXPECT_EQ(s.width, 640);
        EXPECT_EQ(s.height, 480);
        EXPECT_TRUE(s.wait_until(coloured)) << "the lit spheres never showed";
        s.close_window();
        finish(s.program);
        EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
        EXPECT_EQ(s.program.err_text, "");
    }
}

// The one check in real time here: the first report comes after five seconds, in both places.
TEST(Wayland, ReportsItsFrameRateAfterFiveSeconds)
{
    Session s;
    auto started = Clock::now();
    ASSERT_NO_FATAL_FAILURE(s.start());
    ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
    ASSERT_TRUE(s.wait_for([&](const std::string &) { return reported(s.title); }));
    EXPECT_GE(Clock::now() - started, std::chrono::seconds(5));
    std::smatch rate;
    ASSERT_TRUE(std::regex_match(s.title, rate, std::regex(R"(Drallen - FPS : (\d+(\.\d+)?))")))
        << s.title;
    s.keyboard.press(KEY_ESC);
    finish(s.program);
    EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
    EXPECT_NE(s.program.out_text.find("\nFrames al secondo = " + rate[1].str() + " FPS\n"),
              std::string::npos)
        << s.program.out_text;
}

// The runtime turns the lost connection into a quit: the program ends as if closed, status 0,
// with its output written out, and soon.
TEST(Wayland, EndsWhenTheCompositorGoesAway)
{
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.start());
    ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
    ASSERT_TRUE(s.wait_for([&](const std::string &) { return reported(s.title); }));
    auto gone = Clock::now();
    s.compositor.kill_now();
    finish(s.program);
    EXPECT_LT(Clock::now() - gone, quit_promise + scheduling_margin);
    EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
    // Nothing of the program's own: SDL3 (not SDL2) reports the loss itself, in a line of its own.
    EXPECT_TRUE(s.program.err_text.empty() ||
                s.program.err_text ==
                    "ERROR: Wayland display connection closed by server (fatal)\n")
        << s.program.err_text;
    EXPECT_NE(s.program.out_text.find("\nFrames al secondo = "), std::string::npos)
        << s.program.out_text;
}

// After a quit the program asks the compositor itself, on a connection of its own: stopped, it
// is let go after a second with no answer and within the promise, with its line; answering,
// however slowly each frame goes, it is waited for, and the program ends as a close does.
TEST(Wayland, AQuitLetsGoOfTheCompositorOnlyWhenItDoesNotAnswer)
{
    const struct {
        const char *name;
        Environment env;
        bool stopped;
        int status;
        const char *err;
    } cases[] = {
        {"the compositor stopped",
         {},
         true,
         1,
         "Il display non risponde: uscita senza chiuderlo\n"},
        {"each frame taking 1.2 s", {{"DRALLEN_SLOW_SWAP_MS", "1200"}}, false, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_NO_FATAL_FAILURE(s.start(c.env));
        ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
        ASSERT_TRUE(s.wait_for([&](const std::string &) { return reported(s.title); }));
        if (c.stopped)
            kill(s.compositor.pid, SIGSTOP);
        auto sent = Clock::now();
        kill(s.program.pid, SIGTERM);
        auto late = run_queue_delay(s.program.pid,
                                    [&](int ms) { return error_line_within(s.program, ms); });
        auto said = Clock::now() - sent;
        finish(s.program);
        if (c.stopped) {
            using std::chrono::milliseconds;
            EXPECT_GE(said, frozen_after);
            EXPECT_LT(said - late, quit_promise)
                << std::chrono::duration_cast<milliseconds>(said).count() << " ms to its line, "
                << std::chrono::duration_cast<milliseconds>(late).count()
                << " ms of it waiting to be run";
            kill(s.compositor.pid, SIGCONT);
        }
        EXPECT_TRUE(exited_with(s.program, c.status)) << s.program.status;
        EXPECT_EQ(s.program.err_text, c.err);
        EXPECT_NE(s.program.out_text.find("\nFrames al secondo = "), std::string::npos)
            << s.program.out_text;
    }
}

struct WaylandKeys : testing::Test {
    Session s;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(s.start());
        ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
        ASSERT_TRUE(s.wait_until(coloured)) << "the lit spheres never showed";
    }
    void TearDown() override
    {
        if (s.program.pid > 0 && s.program.status == -1 && s.keyboard.keyboard) {
            s.keyboard.press(KEY_ESC);
            finish(s.program);
            EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
        }
    }
};

TEST_F(WaylandKeys, SAndATurnLightingOffAndOn)
{
    s.keyboard.press(KEY_S);
    EXPECT_TRUE(s.wait_until(unlit)) << "every lit pixel pure white";
    s.keyboard.press(KEY_A);
    EXPECT_TRUE(s.wait_until(coloured));
}

TEST_F(WaylandKeys, TwoTogglesTheSecondLight)
{
    double off = s.brightness();
    s.keyboard.press(KEY_2);
    EXPECT_TRUE(s.wait_until([&](const Picture &p) {
        return p.mean_lit_brightness() > off * 1.15;
    })) << "brightness before: "
        << off;
    double on = s.brightness();
    s.keyboard.press(KEY_2);
    EXPECT_TRUE(s.wait_until([&](const Picture &p) { return p.mean_lit_brightness() < on / 1.15; }))
        << "brightness before: " << on;
}

TEST_F(WaylandKeys, WPAndFChangeTheDrawStyleAndShiftDoesNotMatter)
{
    ASSERT_TRUE(s.wait_until(solid));
    s.keyboard.press(KEY_W);
    EXPECT_TRUE(s.wait_until(wireframe));
    s.keyboard.press(KEY_P);
    EXPECT_TRUE(s.wait_until(points));
    s.keyboard.press(KEY_F);
    EXPECT_TRUE(s.wait_until(solid));
    s.keyboard.press(KEY_W, true);
    EXPECT_TRUE(s.wait_until(wireframe)) << "Shift+W";
}

TEST_F(WaylandKeys, EscapeEnds)
{
    s.keyboard.press(KEY_ESC);
    finish(s.program);
    EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
    EXPECT_EQ(s.program.err_text, "");
}

// The keymap the user's compositor has, here the virtual keyboard's: each command through the
// key that carries its character (AZERTY's a where US has q, its w where US has z), or, where
// the layout has no Latin letters (Russian), the key in the US place.
TEST(WaylandLayouts, FrenchAndRussianReachEveryCommand)
{
    const struct {
        const char *layout;
        uint32_t s, a, two, w, p, f;
    } cases[] = {{"fr", KEY_S, KEY_Q, KEY_2, KEY_Z, KEY_P, KEY_F},
                 {"ru", KEY_S, KEY_A, KEY_2, KEY_W, KEY_P, KEY_F}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout);
        Session s;
        s.keyboard.layout = c.layout;
        ASSERT_NO_FATAL_FAILURE(s.start());
        ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
        ASSERT_TRUE(s.wait_until(coloured)) << "the lit spheres never showed";
        s.keyboard.press(c.s);
        EXPECT_TRUE(s.wait_until(unlit));
        s.keyboard.press(c.a);
        EXPECT_TRUE(s.wait_until(coloured));
        double off = s.brightness();
        s.keyboard.press(c.two);
        EXPECT_TRUE(s.wait_until([&](const Picture &p) {
            return p.mean_lit_brightness() > off * 1.15;
        })) << "brightness before: "
            << off;
        s.keyboard.press(c.w);
        EXPECT_TRUE(s.wait_until(wireframe));
        s.keyboard.press(c.p);
        EXPECT_TRUE(s.wait_until(points));
        s.keyboard.press(c.f);
        EXPECT_TRUE(s.wait_until(solid));
        s.keyboard.press(KEY_ESC);
        finish(s.program);
        EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
    }
}

// Tiled, the window is stretched to its tile (SDL 2.26 asks for no fixed size; later SDLs do,
// and are floated at 640x480): the whole picture shows, in its proportions, as large as it
// fits in the middle, with black bars at the sides. In three screenshots in a row the spheres
// reach across most of that area and nothing is drawn outside it.
TEST(Wayland, TiledTheWholePictureShowsInItsProportions)
{
    Session s;
    s.compositor.tiled = true;
    ASSERT_NO_FATAL_FAILURE(s.start());
    ASSERT_NO_FATAL_FAILURE(s.wait_for_window());
    ASSERT_TRUE(s.wait_until(coloured)) << "the lit spheres never showed";
    const int w = std::min(s.width, s.height * 4 / 3), h = std::min(s.height, s.width * 3 / 4);
    const int left = (s.width - w) / 2, top = (s.height - h) / 2;
    std::string seen; // what the last screenshot showed
    // Once the compositor's resize has reached the program: on a slow machine (qemu) the first
    // screenshots still show the frames from before it.
    auto letterboxed = [&](const Picture &p) {
        int x0 = p.width, y0 = p.height, x1 = -1, y1 = -1, outside = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const unsigned char *px = &p.rgb[(std::size_t(y) * p.width + x) * 3];
                if (px[0] + px[1] + px[2] <= 30)
                    continue;
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
                outside += x < left || x >= left + w || y < top || y >= top + h;
            }
        seen = "window " + std::to_string(s.width) + "x" + std::to_string(s.height) +
               ", screenshot " + std::to_string(p.width) + "x" + std::to_string(p.height) +
               ", spheres within " + std::to_string(x0) + "," + std::to_string(y0) + " to " +
               std::to_string(x1) + "," + std::to_string(y1) + ", " + std::to_string(outside) +
               " lit pixels outside " + std::to_string(w) + "x" + std::to_string(h);
        return p.width == s.width && p.height == s.height && outside == 0 && x1 - x0 > w / 2 &&
               y1 - y0 > h / 2;
    };
    EXPECT_TRUE(s.wait_until(letterboxed)) << seen;
    s.keyboard.press(KEY_ESC);
    finish(s.program);
    EXPECT_TRUE(exited_with(s.program, 0)) << s.program.status;
}

} // namespace
