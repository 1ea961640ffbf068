// SPDX-License-Identifier: MIT
// A window as a person has it on an X server: its 640x480 picture, and keys pressed through XTest.
#pragma once

#include "picture.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <map>

// Empty where the window cannot be read (not mapped yet, or gone).
inline Picture grab_window(Display *dpy, Window window)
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

inline void press_key(Display *dpy, KeySym key, KeySym modifier = NoSymbol)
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

// The physical key that carries `sym` in the group, unshifted or shifted; where no key does
// (a Russian or Greek layout has no Latin letters), the key a US keyboard has it on.
inline KeyCode key_carrying(Display *d, KeySym sym, int group)
{
    int first = 0, last = 0;
    XDisplayKeycodes(d, &first, &last);
    for (int level = 0; level < 2; level++)
        for (int code = first; code <= last; code++)
            if (XkbKeycodeToKeysym(d, KeyCode(code), group, level) == sym)
                return KeyCode(code);
    const std::map<KeySym, KeyCode> us = {{XK_a, 38}, {XK_s, 39}, {XK_2, 11}, {XK_w, 25},
                                          {XK_p, 33}, {XK_f, 41}, {XK_q, 24}};
    return us.at(sym);
}

// A key by its place, whatever the layout has on it.
inline void press_code(Display *dpy, KeyCode code)
{
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
}
