// SPDX-License-Identifier: MIT
// The Windows program's keys under Wine, pressed through XTest and judged from its picture as
// the X tests judge the Linux program: for scripts/windows-test.sh, where the window is Wine's.
// Each key is pressed where the X keyboard's layout, set before Wine started, has its character,
// or where a US keyboard has it (a Russian layout). The lighting keys are judged by the calls
// they make too, in Wine's relay trace of glEnable and glDisable (TRACE, the program's standard
// error), which no moving scene can mistake: the second light above all, whose brightness does.
// Usage: wine_keys WINDOW-ID any|azerty TRACE | wine_keys WINDOW-ID changed; says each step, and
// fails at the first whose effect never shows. With azerty, the key where US has a (q there) must
// not light the spheres. With changed (US when Wine started, AZERTY since), the change counts:
// AZERTY's a (US q) lights the spheres, its q (US a) does not.
#include "x_window.h"

#include <X11/keysym.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
Display *dpy = nullptr;
Window window = 0;

Picture grab()
{
    return grab_window(dpy, window);
}

// Pictures until `holds` is true of three in a row; a whole step may take 30 s on a busy machine.
void wait_until(const char *step, const std::function<bool(const Picture &)> &holds)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    int in_a_row = 0;
    while (in_a_row < 3) {
        Picture p = grab();
        in_a_row = !p.empty() && holds(p) ? in_a_row + 1 : 0;
        if (Clock::now() > deadline) {
            std::printf("FAILED: %s\n", step);
            std::exit(1);
        }
    }
    std::printf("ok: %s\n", step);
}

// A key that must change nothing: `holds` stays true of every picture for a few seconds.
void wait_for_a_while(const char *step, const std::function<bool(const Picture &)> &holds)
{
    auto end = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < end) {
        Picture p = grab();
        if (!p.empty() && !holds(p)) {
            std::printf("FAILED: %s\n", step);
            std::exit(1);
        }
    }
    std::printf("ok: %s\n", step);
}

const char *trace = ""; // Wine's relay trace of glEnable and glDisable

// How often the trace has this call, as Wine writes it: "glEnable(00004002)".
int calls(const std::string &call)
{
    std::ifstream in(trace);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str(), wanted = "opengl32." + call + " ";
    int n = 0;
    for (std::size_t at = all.find(wanted); at != std::string::npos; at = all.find(wanted, at + 1))
        n++;
    return n;
}

// The trace has the call once more than before the key.
void wait_for_call(const char *step, const std::string &call, int before)
{
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (calls(call) <= before) {
        if (Clock::now() > deadline) {
            std::printf("FAILED: %s (no %s)\n", step, call.c_str());
            std::exit(1);
        }
    }
    std::printf("ok: %s\n", step);
}

} // namespace

// The key that carries the character in the layout, alone or with Shift held.
void press(KeySym sym, bool shift = false)
{
    KeyCode code = key_carrying(dpy, sym, 0), shift_code = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shift)
        XTestFakeKeyEvent(dpy, shift_code, True, CurrentTime);
    press_code(dpy, code);
    if (shift)
        XTestFakeKeyEvent(dpy, shift_code, False, CurrentTime);
    XFlush(dpy);
}

int main(int argc, char *argv[])
{
    dpy = argc >= 2 ? XOpenDisplay(nullptr) : nullptr;
    if (!dpy)
        return 2;
    window = Window(std::strtoul(argv[1], nullptr, 0));
    const std::string mode = argc >= 3 ? argv[2] : "";
    if (argc >= 4)
        trace = argv[3];
    const bool azerty = mode == "azerty";
    if (mode == "changed") {
        wait_until("lit spheres", coloured);
        press_code(dpy, 39); // s on both
        wait_until("s: every lit pixel pure white", unlit);
        press_code(dpy, 38); // q on AZERTY, a on US
        wait_for_a_while("AZERTY's q, where US has a: still white", unlit);
        press_code(dpy, 24); // a on AZERTY, q on US
        wait_until("AZERTY's a: the spheres in their colours", coloured);
        return 0;
    }
    // Until Wine has mapped the window its picture cannot be read: that picture is retried.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    wait_until("lit spheres", coloured);
    const int unlit_before = calls("glDisable(00000b50)");
    press(XK_s);
    wait_until("s: every lit pixel pure white", unlit);
    wait_for_call("s: glDisable(GL_LIGHTING)", "glDisable(00000b50)", unlit_before);
    if (azerty) {
        press_code(dpy, 38); // q, where a US keyboard has a
        wait_for_a_while("q, where US has a: still white", unlit);
    }
    const int lit_before = calls("glEnable(00000b50)");
    press(XK_a);
    wait_until("a: the spheres in their colours", coloured);
    wait_for_call("a: glEnable(GL_LIGHTING)", "glEnable(00000b50)", lit_before);
    const int on_before = calls("glEnable(00004002)"), off_before = calls("glDisable(00004002)");
    press(XK_2);
    wait_for_call("2: glEnable(GL_LIGHT2)", "glEnable(00004002)", on_before);
    press(XK_2);
    wait_for_call("2 again: glDisable(GL_LIGHT2)", "glDisable(00004002)", off_before);
    press(XK_w);
    wait_until("w: wireframe", wireframe);
    press(XK_p);
    wait_until("p: points", points);
    press(XK_f);
    wait_until("f: solid", solid);
    press(XK_w, true);
    wait_until("Shift+W: wireframe", wireframe);
    XCloseDisplay(dpy);
    return 0;
}
