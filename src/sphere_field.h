// SPDX-License-Identifier: MIT
// The fifty spheres of the scene: their records, their random making and their motion.
#pragma once

#include <GL/glu.h>

struct Sfera {
    GLUquadric *quadric;    // made once, never released: it lives as long as the process
    double radius;          // 0.00 to 0.99
    int slices;             // 4 to 23, around the axis
    int stacks;             // 4 to 23, along the axis
    float x, y;             // whole numbers, -4 to 5
    float z;                // single precision on purpose: it sets how many steps a pass takes
    unsigned style;         // GLU_POINT, GLU_LINE or GLU_FILL
    unsigned char color[3]; // red, green, blue, 0 to 254
};

constexpr int NUM_SFERE = 50;

extern Sfera sfere[NUM_SFERE];
extern unsigned actual_style; // last style given to set_style

// False when GLU could not make a quadric; the field is then unusable.
bool build_field();
void set_style(unsigned style);
void advance_field();
