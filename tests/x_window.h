// SPDX-License-Identifier: MIT
// A window as a person has it on an X server: its 640x480 picture, and keys pressed through XTest.
#pragma once

#include "picture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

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
