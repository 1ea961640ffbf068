/* SPDX-License-Identifier: MIT */
/* Asks a window to close as a window manager's close button does: WM_DELETE_WINDOW. For the
   shell checks of the Windows build, where the window is Wine's. Usage: wm_delete WINDOW-ID */
#include <X11/Xlib.h>
#include <stdlib.h>

int main(int argc, char *argv[])
{
    Display *dpy = argc == 2 ? XOpenDisplay(NULL) : NULL;
    XEvent ev = {0};
    if (!dpy)
        return 2;
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (Window)strtoul(argv[1], NULL, 0);
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long)XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev);
    XCloseDisplay(dpy);
    return 0;
}
