// SPDX-License-Identifier: MIT
// The Windows program's keys under Wine, pressed through XTest and judged from its picture as
// the X tests judge the Linux program: for scripts/windows-test.sh, where the window is Wine's.
// Each key is pressed where the X keyboard's layout, set before Wine started, has its character,
// or where a US keyboard has it (a Russian or Greek layout).
// Usage: wine_keys WINDOW-ID [azerty | changed]; says each step, and fails at the first whose
// effect never shows. With azerty, the key where US has a (q there) must not light the spheres.
// With changed (US when Wine started, AZERTY since), the change counts: AZERTY's a (US q)
// lights the spheres, its q (US a) does not.
#include "x_window.h"

#include <X11/keysym.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

double brightness()
{
    double sum = 0;
    for (int i = 0; i < 5; i++)
        sum += grab().mean_lit_brightness();
    return sum / 5;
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
    const bool azerty = argc == 3 && std::string(argv[2]) == "azerty";
    if (argc == 3 && std::string(argv[2]) == "changed") {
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
    press(XK_s);
    wait_until("s: every lit pixel pure white", unlit);
    if (azerty) {
        press_code(dpy, 38); // q, where a US keyboard has a
        wait_for_a_while("q, where US has a: still white", unlit);
    }
    press(XK_a);
    wait_until("a: the spheres in their colours", coloured);
    double off = brightness();
    press(XK_2);
    wait_until("2: the second light brightens them",
               [&](const Picture &p) { return p.mean_lit_brightness() > off * 1.15; });
    double on = brightness();
    press(XK_2);
    wait_until("2 again: it is off",
               [&](const Picture &p) { return p.mean_lit_brightness() < on / 1.15; });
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
