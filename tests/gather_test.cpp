// SPDX-License-Identifier: MIT
// The page's gathering of GLU's primitives, run natively with GL's array calls taken at link
// time: each kind of primitive becomes the triangles, lines or points GL itself would draw, in
// GL's order, with each vertex's normal, in one draw a sphere.
#include "web_batch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Draw {
    GLenum kind;
    std::vector<int> vertices; // each corner's vertex, by its x
    std::vector<int> normals;  // each corner's normal, by its z
};

std::vector<Draw> draws;
const char *normal_array = nullptr;
const char *vertex_array = nullptr;
GLsizei array_stride = 0;
int enabled = 0;                      // client arrays on
std::function<void()> sphere = [] {}; // what GLU's sphere gives, for each case

} // namespace

extern "C" {
void __wrap_glEnableClientState(GLenum)
{
    enabled++;
}
void __wrap_glDisableClientState(GLenum)
{
    enabled--;
}
void __wrap_glNormalPointer(GLenum, GLsizei stride, const void *pointer)
{
    normal_array = static_cast<const char *>(pointer);
    array_stride = stride;
}
void __wrap_glVertexPointer(GLint, GLenum, GLsizei stride, const void *pointer)
{
    vertex_array = static_cast<const char *>(pointer);
    EXPECT_EQ(stride, array_stride) << "one interleaved array";
}
void __wrap_glDrawArrays(GLenum kind, GLint first, GLsizei count)
{
    EXPECT_EQ(enabled, 2) << "normals and vertices from the array";
    Draw d{kind, {}, {}};
    for (int i = first; i < first + count; i++) {
        d.vertices.push_back(
            int(reinterpret_cast<const GLfloat *>(vertex_array + i * array_stride)[0]));
        d.normals.push_back(
            int(reinterpret_cast<const GLfloat *>(normal_array + i * array_stride)[2]));
    }
    draws.push_back(d);
}
void glu_sphere_one_by_one(GLUquadric *, GLdouble, GLint, GLint)
{
    sphere();
}
}

// Vertex i at x = i, with the normal z = i given just before it.
static void primitive(GLenum mode, int count, int from = 0)
{
    gather_begin(mode);
    for (int i = from; i < from + count; i++) {
        gather_normal3f(0, 0, GLfloat(i));
        gather_vertex3f(GLfloat(i), 0, 0);
    }
    gather_end();
}

static std::vector<Draw> in_a_sphere(const std::function<void()> &give)
{
    draws.clear();
    sphere = give;
    gluSphere(nullptr, 1, 4, 4);
    return draws;
}

TEST(Gathering, EachPrimitiveIsWhatGlWouldDrawInGlsOrderWithEachVertexsNormal)
{
    const struct {
        const char *name;
        GLenum mode;
        int count;
        GLenum kind;
        std::vector<int> corners;
    } cases[] = {
        {"points", GL_POINTS, 3, GL_POINTS, {0, 1, 2}},
        {"lines", GL_LINES, 5, GL_LINES, {0, 1, 2, 3}}, // the odd one out dropped, as GL does
        {"line strip", GL_LINE_STRIP, 4, GL_LINES, {0, 1, 1, 2, 2, 3}},
        {"line loop", GL_LINE_LOOP, 4, GL_LINES, {0, 1, 1, 2, 2, 3, 3, 0}},
        {"triangles", GL_TRIANGLES, 7, GL_TRIANGLES, {0, 1, 2, 3, 4, 5}},
        {"triangle strip", GL_TRIANGLE_STRIP, 5, GL_TRIANGLES, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {"quad strip", GL_QUAD_STRIP, 6, GL_TRIANGLES, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
        {"triangle fan", GL_TRIANGLE_FAN, 5, GL_TRIANGLES, {0, 1, 2, 0, 2, 3, 0, 3, 4}},
        {"polygon", GL_POLYGON, 4, GL_TRIANGLES, {0, 1, 2, 0, 2, 3}},
        {"quads", GL_QUADS, 8, GL_TRIANGLES, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
    };
    for (const auto &c : cases) {
        auto got = in_a_sphere([&] { primitive(c.mode, c.count); });
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(got[0].kind, c.kind) << c.name;
        EXPECT_EQ(got[0].vertices, c.corners) << c.name;
        EXPECT_EQ(got[0].normals, c.corners) << c.name << ": each vertex keeps its normal";
    }
}

// GLU's sphere: a fan, quad strips, a fan, with the pole's normal given before its glBegin.
TEST(Gathering, ASphereIsOneDrawAndAVertexWithoutANormalTakesTheCurrentOne)
{
    auto got = in_a_sphere([] {
        gather_normal3f(0, 0, 7);
        gather_begin(GL_TRIANGLE_FAN);
        gather_vertex3f(100, 0, 0); // the pole: no normal of its own
        for (int i = 0; i < 3; i++) {
            gather_normal3f(0, 0, GLfloat(i));
            gather_vertex3f(GLfloat(i), 0, 0);
        }
        gather_end();
        primitive(GL_QUAD_STRIP, 4, 10);
        primitive(GL_QUAD_STRIP, 4, 20);
        primitive(GL_TRIANGLE_FAN, 4, 30);
    });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, GLenum(GL_TRIANGLES));
    EXPECT_EQ(got[0].vertices.size(), 3u * (2 + 2 + 2 + 2));
    EXPECT_EQ(std::vector<int>(got[0].vertices.begin(), got[0].vertices.begin() + 3),
              (std::vector<int>{100, 0, 1}));
    EXPECT_EQ(std::vector<int>(got[0].normals.begin(), got[0].normals.begin() + 3),
              (std::vector<int>{7, 0, 1}));
}

TEST(Gathering, AnotherKindOrAFullBatchIsDrawnFirstAndNothingIsLost)
{
    auto mixed = in_a_sphere([] {
        primitive(GL_LINE_STRIP, 3);
        primitive(GL_LINE_STRIP, 3, 10);
        primitive(GL_POINTS, 2);
    });
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].vertices, (std::vector<int>{0, 1, 1, 2, 10, 11, 11, 12}));
    EXPECT_EQ(mixed[1].vertices, (std::vector<int>{0, 1}));

    // A strip longer than the batch holds: whole triangles in each draw, all of them in order.
    const int count = gather_capacity + 100;
    auto full = in_a_sphere([] { primitive(GL_TRIANGLE_STRIP, count); });
    ASSERT_GT(full.size(), 1u);
    std::vector<int> all;
    for (const Draw &d : full) {
        EXPECT_EQ(d.vertices.size() % 3, 0u);
        EXPECT_LE(d.vertices.size(), size_t(gather_capacity));
        all.insert(all.end(), d.vertices.begin(), d.vertices.end());
    }
    ASSERT_EQ(all.size(), size_t(3 * (count - 2)));
    for (int t = 0; t < count - 2; t++) {
        std::vector<int> expected =
            t % 2 ? std::vector<int>{t + 1, t, t + 2} : std::vector<int>{t, t + 1, t + 2};
        ASSERT_EQ(std::vector<int>(all.begin() + 3 * t, all.begin() + 3 * t + 3), expected) << t;
    }
}

// Outside a sphere (another quadric, say) each glEnd is drawn at once: a state change may follow.
TEST(Gathering, OutsideASphereEachPrimitiveIsDrawnAtItsEnd)
{
    draws.clear();
    primitive(GL_TRIANGLE_FAN, 4);
    EXPECT_EQ(draws.size(), 1u);
    primitive(GL_TRIANGLE_FAN, 4);
    EXPECT_EQ(draws.size(), 2u);
    EXPECT_EQ(enabled, 2) << "the arrays turned on once, and left on";
}
