// SPDX-License-Identifier: MIT
// A frame read back from GL or from a display server, top row first, three bytes a pixel.
#pragma once

#include <cstddef>
#include <vector>

struct Rgb {
    int r, g, b;
    bool black() const { return r == 0 && g == 0 && b == 0; }
    bool white() const { return r == 255 && g == 255 && b == 255; }
    bool grey() const { return r == g && g == b; }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    Rgb at(int x, int y) const
    {
        const unsigned char *p = &rgb[(std::size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
    bool empty() const { return rgb.empty(); }

    template <class Pred>
    long count(Pred pred) const
    {
        long n = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                n += pred(at(x, y)) ? 1 : 0;
        return n;
    }
    long lit() const
    {
        return count([](Rgb p) { return !p.black(); });
    }
    // Share of the lit pixels whose eight neighbours are all lit: high for faces, low for
    // edges and points, whatever the spheres' sizes and number.
    double solidity() const { return share_with_lit_neighbours(8); }
    // Share of the lit pixels with no lit neighbour at all: high for points only.
    double isolation() const { return share_with_lit_neighbours(0); }

    double share_with_lit_neighbours(int wanted) const
    {
        long lit_pixels = 0, matching = 0;
        for (int y = 1; y + 1 < height; y++)
            for (int x = 1; x + 1 < width; x++) {
                if (at(x, y).black())
                    continue;
                lit_pixels++;
                int n = 0;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        n += (dx || dy) && !at(x + dx, y + dy).black();
                matching += n == wanted;
            }
        return lit_pixels ? double(matching) / lit_pixels : 0;
    }

    // Mean of all channels over the pixels that are not background.
    double mean_lit_brightness() const
    {
        double sum = 0;
        long n = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                Rgb p = at(x, y);
                if (!p.black()) {
                    sum += p.r + p.g + p.b;
                    n++;
                }
            }
        return n ? sum / (3.0 * n) : 0;
    }
};

// How the end-to-end tests tell a screen's pictures apart. Measured over 120 fields, 4 moments
// each: solid pictures 0.84 to 1.00 solidity, wireframes 0.08 to 0.33 with isolation under
// 0.0002, points 0.107 to 0.40 isolation.
inline bool solid(const Picture &p)
{
    return p.solidity() > 0.65;
}
inline bool wireframe(const Picture &p)
{
    return p.solidity() < 0.5 && p.isolation() < 0.01;
}
inline bool points(const Picture &p)
{
    return p.isolation() > 0.03;
}

inline bool unlit(const Picture &p)
{
    return p.lit() > 0 && p.count([](Rgb c) { return !c.black() && !c.white(); }) == 0;
}

inline bool coloured(const Picture &p)
{
    return p.count([](Rgb c) { return !c.grey(); }) > 100;
}
