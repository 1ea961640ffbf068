// SPDX-License-Identifier: MIT
// Fields built from a pinned seed; the quadrics of the field replaced are given back first.
#pragma once

#include "sphere_field.h"

#include <gtest/gtest.h>

#include <cstdlib>

inline void release_field()
{
    for (Sfera &s : sfere)
        if (s.quadric)
            gluDeleteQuadric(s.quadric);
}

inline void build_field_from_seed(unsigned seed)
{
    release_field();
    std::srand(seed);
    ASSERT_TRUE(build_field());
}
