// SPDX-License-Identifier: MIT
// The Windows program's window shows the program's own icon under Wine: its 16x16 picture in the
// window's _NET_WM_ICON, pixel for pixel that of the icon built into drallen.exe. For
// scripts/windows-test.sh.
// Usage: wine_icon WINDOW-ID ICON-FILE; fails where the window has no such icon.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// The 16x16 picture of an .ico whose small sizes are bitmaps: 32-bit BGRA rows, bottom up,
// after a 40-byte header. Empty where there is none.
std::vector<unsigned char> small_icon(const char *path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> ico((std::istreambuf_iterator<char>(file)), {});
    if (ico.size() < 6)
        return {};
    for (std::size_t i = 0, count = ico[4] | ico[5] << 8; i < count; i++) {
        const unsigned char *entry = &ico[6 + 16 * i];
        std::size_t at =
            entry[12] | entry[13] << 8 | entry[14] << 16 | std::size_t(entry[15]) << 24;
        if (entry[0] == 16 && at + 40 + 16 * 16 * 4 <= ico.size())
            return std::vector<unsigned char>(ico.begin() + long(at) + 40,
                                              ico.begin() + long(at) + 40 + 16 * 16 * 4);
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    Display *dpy = argc == 3 ? XOpenDisplay(nullptr) : nullptr;
    if (!dpy)
        return 2;
    std::vector<unsigned char> want = small_icon(argv[2]);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char *data = nullptr;
    XGetWindowProperty(dpy, Window(std::strtoul(argv[1], nullptr, 0)),
                       XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL,
                       &type, &format, &n, &after, &data);
    // Format 32 comes as longs: each icon is its width, its height, then ARGB pixels, top down.
    const unsigned long *icons = reinterpret_cast<const unsigned long *>(data);
    for (unsigned long i = 0; data && !want.empty() && i + 2 < n;
         i += 2 + icons[i] * icons[i + 1]) {
        if (icons[i] != 16 || icons[i + 1] != 16 || i + 2 + 256 > n)
            continue;
        int differ = 0;
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                unsigned long argb = icons[i + 2 + y * 16 + x];
                const unsigned char *bgra = &want[std::size_t(((15 - y) * 16 + x) * 4)];
                for (int c = 0; c < 4; c++)
                    if (std::abs(int(argb >> (8 * c) & 255) - bgra[c]) > 8)
                        differ++;
            }
        std::printf("%s: the window's 16x16 icon, %d channel values off\n",
                    differ ? "FAILED" : "ok", differ);
        return differ ? 1 : 0;
    }
    std::printf("FAILED: no 16x16 icon on the window, or none in %s\n", argv[2]);
    return 1;
}
