// SPDX-License-Identifier: MIT
// A field laid out by hand for pictures that can be predicted, and the GL state read back.
#pragma once

#include "field_fixture.h"
#include "frame_probe.h"
#include "sphere_field.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <array>
#include <cmath>

constexpr double pi = 3.14159265358979323846; // M_PI is POSIX's, not C++'s

// Sphere 0 alone in view: radius 1 at (0, 0, -5), colour (160, 120, 80); the others behind the eye.
// Ambient alone gives it 0.4 of its red and green and 0.5 of its blue.
inline void lay_out_one_sphere()
{
    build_field_from_seed(1);
    for (Sfera &s : sfere)
        s.z = 5;
    Sfera &s = sfere[0];
    s.x = 0;
    s.y = 0;
    s.z = -5;
    s.radius = 1;
    s.slices = 23;
    s.stacks = 23;
    s.color[0] = 160;
    s.color[1] = 120;
    s.color[2] = 80;
}

// Where a point at (dx, dy) from the centre (y up) lands once the image has turned by theta.
inline std::array<int, 2> turned(double dx, double dy, double theta)
{
    double x = dx * std::cos(theta) - dy * std::sin(theta);
    double y = dx * std::sin(theta) + dy * std::cos(theta);
    return {int(std::lround(320 + x)), int(std::lround(240 - y))};
}

// How far the diffuse term of light 1 lit a pixel of sphere 0, read from each channel apart.
struct Diffuse {
    double r, g, b;
};
inline Diffuse diffuse_of(Rgb p)
{
    return {p.r / 160.0 - 0.4, p.g / 120.0 - 0.4, p.b / 80.0 - 0.5};
}

inline std::array<GLfloat, 16> projection_matrix()
{
    std::array<GLfloat, 16> m{};
    glGetFloatv(GL_PROJECTION_MATRIX, m.data());
    return m;
}

// The turn about the viewing axis held in the projection matrix, given the one initGL left.
inline double turn_of(const std::array<GLfloat, 16> &m, const std::array<GLfloat, 16> &start)
{
    return std::atan2(m[1] / start[5], m[0] / start[0]);
}

#define EXPECT_RGB_NEAR(pixel, R, G, B, tol)                                                       \
    do {                                                                                           \
        Rgb p_ = (pixel);                                                                          \
        EXPECT_NEAR(p_.r, R, tol);                                                                 \
        EXPECT_NEAR(p_.g, G, tol);                                                                 \
        EXPECT_NEAR(p_.b, B, tol);                                                                 \
    } while (0)
