// SPDX-License-Identifier: MIT
// The sphere field on its own: how a field is drawn from rand(), how it moves, how styles are set.
#include "field_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

// rand() is wrapped at link time so a test can hand build_field the exact values it draws.
static std::vector<int> scripted;
// Index of the next scripted value. It is reset together with the script, since an old index would
// skip the start of a new one.
static std::size_t next_draw = 0;

extern "C" int __real_rand();
// Hands out the script first. Once it is used up or empty, calls reach the real generator, which
// is how the seeded fields in the other tests are built.
extern "C" int __wrap_rand()
{
    return next_draw < scripted.size() ? scripted[next_draw++] : __real_rand();
}

namespace {

// One sphere's nine raw draws, then the record they must produce. In the first row 199 % 100 /
// 100.0 gives 0.99, 39 % 20 + 4 gives 23, -9 % 10 + 5 gives -4, and 255 % 255 wraps to 0.
struct Draws {
    int values[9]; // radius, slices, stacks, x, y, z, red, green, blue
    double radius;
    int slices, stacks;
    float x, y, z;
    int red, green, blue;
};

// Every value differs from its neighbours, so a draw taken out of turn changes the record.
const Draws fixture[] = {
    {{199, 0, 39, 9, 10, 49, 254, 255, INT_MAX}, 0.99, 4, 23, -4, 5, -49, 254, 0, 127},
    {{100, 19, 20, 0, 1234567, 50, 1, 508, 300}, 0.00, 23, 4, 5, -2, 0, 1, 253, 45},
    {{57, 7, 13, 3, 8, 137, 128, 64, 32}, 0.57, 11, 17, 2, -3, -37, 128, 64, 32},
};
constexpr int kinds = sizeof fixture / sizeof fixture[0];

void build_from_fixture()
{
    // build_field overwrites the quadric pointers, so the old quadrics must be deleted while they
    // can still be reached.
    release_field();
    scripted.clear();
    next_draw = 0;
    // The three rows repeat over the fifty spheres, 450 values in all, and sphere i gets row i %
    // 3.
    for (int i = 0; i < NUM_SFERE; i++)
        scripted.insert(scripted.end(), std::begin(fixture[i % kinds].values),
                        std::end(fixture[i % kinds].values));
    ASSERT_TRUE(build_field());
    EXPECT_EQ(next_draw, scripted.size()) << "each sphere draws exactly nine values";
    // An empty script sends later rand() calls back to the real generator.
    scripted.clear();
}

// How many advances until the sphere jumps back, starting from depth z.
int advances_until_recycled(float z)
{
    // All spheres start at one depth and so move in step, which lets the first stand for the rest.
    for (Sfera &s : sfere)
        s.z = z;
    // The bound ends the loop if no sphere ever comes back; the result is then -1.
    for (int n = 1; n < 100000; n++) {
        float before = sfere[0].z;
        advance_field();
        // A step only raises z, so a drop can only be the jump to -20. The jumping step is
        // counted: from 0 the first step gives 0.01, which is past the eye, so the answer is 1.
        if (sfere[0].z < before)
            return n;
    }
    return -1;
}

TEST(SphereField, DrawsNineValuesPerSphereInOrder)
{
    build_from_fixture();
    for (int i = 0; i < NUM_SFERE; i++) {
        SCOPED_TRACE(i);
        const Draws &want = fixture[i % kinds];
        const Sfera &s = sfere[i];
        EXPECT_DOUBLE_EQ(s.radius, want.radius);
        EXPECT_EQ(s.slices, want.slices);
        EXPECT_EQ(s.stacks, want.stacks);
        EXPECT_EQ(s.x, want.x);
        EXPECT_EQ(s.y, want.y);
        EXPECT_EQ(s.z, want.z);
        EXPECT_EQ(s.style, unsigned(GLU_FILL));
        EXPECT_EQ(s.color[0], want.red);
        EXPECT_EQ(s.color[1], want.green);
        EXPECT_EQ(s.color[2], want.blue);
    }
}

TEST(SphereField, EveryFieldStaysInItsRanges)
{
    // Gathered over all 200 seeds, 10000 spheres, because one field of fifty is unlikely to hit
    // all fifty depths.
    std::set<float> xs, zs;
    for (unsigned seed = 1; seed <= 200; seed++) {
        build_field_from_seed(seed);
        // Fresh for each seed: the previous field's quadrics are deleted, and their addresses may
        // be used again.
        std::set<GLUquadric *> quadrics;
        for (const Sfera &s : sfere) {
            quadrics.insert(s.quadric);
            EXPECT_GE(s.radius, 0.0);
            EXPECT_LE(s.radius, 0.99);
            // The radius is a whole number of hundredths. Adding 0.5 before the cut rounds to the
            // nearest, as 0.29 * 100 comes out just under 29.
            EXPECT_DOUBLE_EQ(s.radius * 100, double(int(s.radius * 100 + 0.5)));
            EXPECT_TRUE(s.slices >= 4 && s.slices <= 23) << s.slices;
            EXPECT_TRUE(s.stacks >= 4 && s.stacks <= 23) << s.stacks;
            EXPECT_TRUE(s.x >= -4 && s.x <= 5 && s.x == int(s.x)) << s.x;
            EXPECT_TRUE(s.y >= -4 && s.y <= 5 && s.y == int(s.y)) << s.y;
            EXPECT_TRUE(s.z >= -49 && s.z <= 0 && s.z == int(s.z)) << s.z;
            for (unsigned char c : s.color)
                EXPECT_LE(c, 254);
            xs.insert(s.x);
            zs.insert(s.z);
        }
        EXPECT_EQ(quadrics.size(), std::size_t(NUM_SFERE))
            << "every record gets a quadric of its own";
        EXPECT_EQ(quadrics.count(nullptr), 0u);
    }
    EXPECT_EQ(xs.size(), 10u) << "x takes every whole number from -4 to 5";
    EXPECT_EQ(zs.size(), 50u) << "z takes every whole number from -49 to 0";
}

TEST(SphereField, SameSeedSameField)
{
    build_field_from_seed(7);
    Sfera first[NUM_SFERE];
    // The copy holds the quadric pointers but does not own them. The next build deletes those
    // quadrics, so only plain values are compared afterwards.
    std::memcpy(first, sfere, sizeof first);
    build_field_from_seed(7);
    for (int i = 0; i < NUM_SFERE; i++) {
        EXPECT_EQ(sfere[i].radius, first[i].radius);
        EXPECT_EQ(sfere[i].z, first[i].z);
        EXPECT_EQ(std::memcmp(sfere[i].color, first[i].color, 3), 0);
    }
}

// z is kept in single precision after every step; a double would give 100 from -1, 1001 from -10.
TEST(SphereField, RecyclesAfterTheStepCountOfSinglePrecision)
{
    build_field_from_seed(1);
    const struct {
        float start;
        int advances;
    } cases[] = {{-20, 2000}, {-1, 101}, {-10, 1000}, {-49, 4901}, {0, 1}};
    for (const auto &c : cases) {
        EXPECT_EQ(advances_until_recycled(c.start), c.advances) << "from " << c.start;
        for (const Sfera &s : sfere)
            EXPECT_EQ(s.z, -20.0f);
    }
}

TEST(SphereField, RecycledSphereKeepsEverythingButDepth)
{
    build_from_fixture();
    // A build leaves GLU_FILL, so another style is set to show that recycling does not put the
    // default back.
    set_style(GLU_LINE);
    Sfera before[NUM_SFERE];
    std::memcpy(before, sfere, sizeof before);
    ASSERT_EQ(advances_until_recycled(-1.0f), 101);
    for (int i = 0; i < NUM_SFERE; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sfere[i].z, -20.0f);
        // Comparable here, unlike after a rebuild, because the field is not built again after the
        // copy.
        EXPECT_EQ(sfere[i].quadric, before[i].quadric);
        EXPECT_EQ(sfere[i].radius, before[i].radius);
        EXPECT_EQ(sfere[i].slices, before[i].slices);
        EXPECT_EQ(sfere[i].stacks, before[i].stacks);
        EXPECT_EQ(sfere[i].x, before[i].x);
        EXPECT_EQ(sfere[i].y, before[i].y);
        EXPECT_EQ(sfere[i].style, unsigned(GLU_LINE));
        EXPECT_EQ(std::memcmp(sfere[i].color, before[i].color, 3), 0);
    }
}

TEST(SphereField, SetStyleWritesEveryRecord)
{
    build_field_from_seed(3);
    // 12345 is no GLU style: set_style stores what it is given unchecked, and nothing is drawn
    // here that would pass it to GLU.
    for (unsigned style : {unsigned(GLU_LINE), unsigned(GLU_POINT), unsigned(GLU_FILL), 12345u}) {
        set_style(style);
        EXPECT_EQ(actual_style, style);
        for (const Sfera &s : sfere)
            EXPECT_EQ(s.style, style);
    }
    // A new field starts solid whatever was chosen before.
    set_style(GLU_POINT);
    // build_field writes the style of each record but leaves actual_style alone, so only the
    // records are checked.
    build_field_from_seed(3);
    for (const Sfera &s : sfere)
        EXPECT_EQ(s.style, unsigned(GLU_FILL));
}

} // namespace
