// SPDX-License-Identifier: MIT
// The guards in this process: the descriptor threshold, X's errors and lost connections in the
// program's own words, outside text shown escaped, and closed standard streams.
#include "shell_fixture.h"

namespace {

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

// A connection of the test's own to a display whose name holds control characters.
Display *display_with_hostile_name()
{
    Display *d = XOpenDisplay(virtual_display_name());
    static std::string name = std::string(hostile) + ":9";
    reinterpret_cast<_XPrivDisplay>(d)->display_name = name.data();
    return d;
}

// The connection lost, on that display.
void display_lost_with_hostile_name()
{
    Display *d = display_with_hostile_name();
    XIOErrorHandler current = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(current);
    current(d);
}

// A window taken away by another client, on that display.
void window_taken_with_hostile_name()
{
    Display *d = display_with_hostile_name();
    XErrorHandler current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    XErrorEvent e{};
    e.display = d;
    e.error_code = BadWindow;
    current(d, &e);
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

// The end of an X connection, as the server leaves one it has cut, dup'ed onto a descriptor: over
// TCP (ssh -X) the socket is only half closed, which POLLRDHUP alone tells; over a Unix socket it
// is closed. Or a connection that stands, with events waiting to be read.
enum ConnectionEnd { cut_over_tcp, cut_over_unix_socket, standing_with_events };
void put_connection_end(ConnectionEnd end, int fd)
{
    int sides[2];
    if (end == cut_over_tcp) {
        int listening = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listening, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            listen(listening, 1) != 0 ||
            getsockname(listening, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            _exit(98);
        sides[0] = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(sides[0], reinterpret_cast<sockaddr *>(&address), length) != 0)
            _exit(97);
        sides[1] = accept(listening, nullptr, nullptr);
        close(listening);
    } else if (socketpair(AF_UNIX, SOCK_STREAM, 0, sides) != 0) {
        _exit(96);
    }
    if (end == standing_with_events && write(sides[1], "events waiting to be read", 25) != 25)
        _exit(95);
    if (end != standing_with_events)
        close(sides[1]);
    dup2(sides[0], fd);
}

// A window of the program's gone (BadWindow) on a connection of the test's own, with one
// connection's end put in place first: the erroring one, or one of SDL's, as SDL itself says
// they are.
enum WhichConnection { erroring, sdl_first, sdl_second };
ConnectionEnd window_gone_end;
WhichConnection window_gone_on;
void window_gone_in_first_frame()
{
    Display *d = XOpenDisplay(virtual_display_name());
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWMInfo(&info) <= 0 || info.subsystem != SDL_SYSWM_X11)
        _exit(94);
    Display *where = window_gone_on == erroring    ? d
                     : window_gone_on == sdl_first ? info.info.x11.display
                                                   : info.info.x11.gfxdisplay;
    put_connection_end(window_gone_end, ConnectionNumber(where));
    XErrorHandler current = XSetErrorHandler(nullptr);
    XSetErrorHandler(current);
    XErrorEvent e{};
    e.display = d;
    e.error_code = BadWindow;
    current(d, &e);
}

// A window gone is the display lost where the server has cut any of the connections: the one
// that met the error or either of SDL's, over TCP as over a Unix socket. Where they all stand,
// events waiting to be read among them, another client took the window away.
TEST(ShellXErrors, AWindowGoneIsTheDisplayLostWhereAnyConnectionIsCut)
{
    const std::string lost =
        std::string("Connessione al display ") + virtual_display_name() + " perduta\n";
    const std::string taken = std::string("Finestra tolta da un altro programma del display ") +
                              virtual_display_name() + "\n";
    const bool classic = SDL_Linked_Version()->patch < 50; // with a second connection of its own
    const struct {
        const char *name;
        WhichConnection on;
        ConnectionEnd end;
        std::string err;
    } cases[] = {
        {"SDL's first standing, with events waiting", sdl_first, standing_with_events, taken},
        {"the erroring connection cut over TCP", erroring, cut_over_tcp, lost},
        {"SDL's first cut over TCP", sdl_first, cut_over_tcp, lost},
        {"SDL's first cut over a Unix socket", sdl_first, cut_over_unix_socket, lost},
        {"classic SDL's second cut over TCP", sdl_second, cut_over_tcp, lost},
        {"classic SDL's second cut over a Unix socket", sdl_second, cut_over_unix_socket, lost},
    };
    for (const auto &c : cases) {
        if (c.on == sdl_second && !classic)
            continue; // SDL 1.2 on SDL2 has one connection
        SCOPED_TRACE(c.name);
        Outcome o = run_in_child([&] {
            window_gone_on = c.on;
            window_gone_end = c.end;
            at_first_frame = window_gone_in_first_frame;
        });
        EXPECT_TRUE(exited_with(o, 1)) << o.status;
        EXPECT_EQ(o.err, c.err);
    }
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
        {"the name of the display whose window was taken away",
         [] { at_first_frame = window_taken_with_hostile_name; }, 1, "",
         "Finestra tolta da un altro programma del display " + shown + ":9\n"},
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
