// SPDX-License-Identifier: MIT
// The fifty spheres of the scene: random sizes, tessellations, places and colours, and motion.
#include "sphere_field.h"

#include <cstdlib>

Sfera sfere[NUM_SFERE];           // zero until build_field
unsigned actual_style = GLU_FILL; // nothing draws from it; it only remembers the last choice

// Nine rand() draws per sphere, always in this order, so one seed gives one field.
bool build_field()
{
    for (Sfera &s : sfere) {
        s.quadric = gluNewQuadric();
        if (!s.quadric)
            return false;
        s.radius = (std::rand() % 100) / 100.0;
        s.slices = std::rand() % 20 + 4;
        s.stacks = std::rand() % 20 + 4;
        // The remainder of a negative number is negative: -9..0, shifted to -4..5.
        s.x = float((-std::rand()) % 10 + 5);
        s.y = float((-std::rand()) % 10 + 5);
        s.z = float((-std::rand()) % 50);
        s.style = GLU_FILL;
        for (unsigned char &c : s.color)
            c = (unsigned char)(std::rand() % 255);
    }
    return true;
}

void set_style(unsigned style)
{
    actual_style = style;
    for (Sfera &s : sfere)
        s.style = actual_style;
}

// One step per drawn frame, so the speed follows the frame rate. A sphere that passes the
// eye comes back at -20, nearer than the deepest starting places.
void advance_field()
{
    for (Sfera &s : sfere) {
        s.z = float(s.z + 0.01);
        if (s.z > 0)
            s.z = -20.0f;
    }
}
