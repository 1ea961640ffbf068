// SPDX-License-Identifier: MIT
// The Windows program's keys under Wine, pressed through XTest and judged from its picture as
// the X tests judge the Linux program: for scripts/windows-test.sh, where the window is Wine's.
// Usage: wine_keys WINDOW-ID; says each step, and fails at the first whose effect never shows.
#include "picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using Clock = std::chrono::steady_clock;
Display *dpy = nullptr;
Window window = 0;

Picture grab()
{
    Picture p;
    XImage *img = XGetImage(dpy, window, 0, 0, 640, 480, AllPlanes, ZPixmap);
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

double brightness()
{
    double sum = 0;
    for (int i = 0; i < 5; i++)
        sum += grab().mean_lit_brightness();
    return sum / 5;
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

} // namespace

int main(int argc, char *argv[])
{
    dpy = argc == 2 ? XOpenDisplay(nullptr) : nullptr;
    if (!dpy)
        return 2;
    window = Window(std::strtoul(argv[1], nullptr, 0));
    // Until Wine has mapped the window its picture cannot be read: that picture is retried.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    wait_until("lit spheres", coloured);
    press(XK_s);
    wait_until("s: every lit pixel pure white", unlit);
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
    press(XK_w, XK_Shift_L);
    wait_until("Shift+W: wireframe", wireframe);
    XCloseDisplay(dpy);
    return 0;
}
