// SPDX-License-Identifier: MIT
// GL set-up and frame drawing against a real GL context on the test's own X server.
#include "gl_fixture.h"
#include "renderer.h"

#include <GL/glu.h>
#include <algorithm>
#include <cmath>

namespace {

struct Renderer : testing::Test {
    void SetUp() override
    {
        require_fresh_process();
        fake_ticks = 0; // no roll step yet, no report
        open_gl_window();
        capture_frames = true;
    }
};

TEST_F(Renderer, InitGLLeavesTheStateTheSceneNeeds)
{
    initGL();
    GLint mode = 0, viewport[4] = {}, depth_func = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_PROJECTION);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    GLfloat clear[4] = {1, 1, 1, 1}, clear_depth = 0;
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clear_depth);
    for (GLfloat c : clear)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(clear_depth, 1.0f);
    glGetIntegerv(GL_DEPTH_FUNC, &depth_func);
    EXPECT_EQ(depth_func, GL_LESS);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));

    const struct {
        GLenum light;
        GLfloat position[4];
    } lights[] = {{GL_LIGHT1, {10, 1, -10, 1}}, {GL_LIGHT2, {1, -10, -10, 1}}};
    for (const auto &l : lights) {
        GLfloat ambient[4], diffuse[4], specular[4], position[4];
        glGetLightfv(l.light, GL_AMBIENT, ambient);
        glGetLightfv(l.light, GL_DIFFUSE, diffuse);
        glGetLightfv(l.light, GL_SPECULAR, specular);
        glGetLightfv(l.light, GL_POSITION, position); // in eye space
        const GLfloat want_ambient[] = {0.2f, 0.2f, 0.3f, 1}, want_specular[] = {0, 0, 0, 1};
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(ambient[i], want_ambient[i]);
            EXPECT_EQ(diffuse[i], 1.0f);
            EXPECT_EQ(specular[i], want_specular[i])
                << "no highlight from light " << l.light - GL_LIGHT0;
            EXPECT_EQ(position[i], l.position[i]);
        }
    }

    // gluPerspective(45 degrees, 640/480, 0.1, 2000) with nothing turned yet.
    const double f = 1 / std::tan(22.5 * pi / 180), aspect = 640.0f / 480.0f;
    const double n = 0.1f, far_plane = 2000;
    const double want[16] = {f / aspect,
                             0,
                             0,
                             0,
                             0,
                             f,
                             0,
                             0,
                             0,
                             0,
                             (far_plane + n) / (n - far_plane),
                             -1,
                             0,
                             0,
                             2 * far_plane * n / (n - far_plane),
                             0};
    auto m = projection_matrix();
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], want[i], 1e-6 * (1 + std::fabs(want[i]))) << "element " << i;

    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(modelview[i], i % 5 == 0 ? 1.0f : 0.0f);
}

// Light 1 sits right of and behind the sphere: its left side gets the ambient terms alone,
// its right side its own colour scaled by the diffuse term, and nowhere a specular highlight.
TEST_F(Renderer, SphereIsLitInItsOwnColourWithoutHighlight)
{
    lay_out_one_sphere();
    drawGLScene();
    const Picture &frame = last_frame;

    EXPECT_RGB_NEAR(frame.at(230, 240), 64, 48, 40, 1); // far side: ambient only
    EXPECT_RGB_NEAR(frame.at(320, 330), 64, 48, 40, 1); // below: light 2 is off
    Rgb right = frame.at(430, 240);
    EXPECT_GT(right.r, 64 + 40);

    double brightest = 0;
    long sphere_pixels = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            Rgb p = frame.at(x, y);
            if (p.black())
                continue;
            sphere_pixels++;
            Diffuse d = diffuse_of(p);
            // One diffuse factor explains all three channels: the hue is the sphere's own.
            ASSERT_NEAR(d.r, d.g, 0.03) << x << "," << y;
            ASSERT_NEAR(d.r, d.b, 0.03) << x << "," << y;
            brightest = std::max(brightest, d.r);
        }
    EXPECT_GT(sphere_pixels, 35000); // a disc of about 116 pixels' radius
    EXPECT_LT(sphere_pixels, 50000);
    EXPECT_GT(brightest, 0.6);
    EXPECT_LE(brightest, 1.0) << "a highlight would push past the full diffuse colour";
}

// Each sphere's material is its colour exactly, a byte's full 255 being full strength, as its
// ambient, diffuse and specular parts.
TEST_F(Renderer, MaterialIsTheSpheresColourExactly)
{
    build_field_from_seed(1);
    Sfera &last = sfere[NUM_SFERE - 1]; // the material it leaves is the last sphere's
    last.color[0] = 255;
    last.color[1] = 1;
    last.color[2] = 128;
    drawGLScene();
    const GLfloat want[4] = {1.0f, 1 / 255.0f, 128 / 255.0f, 1.0f};
    for (GLenum part : {GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR}) {
        GLfloat got[4] = {};
        glGetMaterialfv(GL_FRONT, part, got);
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(got[i], want[i]) << "part " << part << ", component " << i;
    }
}

// A window of another size shows the whole picture in its proportions, as large as it fits,
// in the middle: bars at the sides of a wider window, above and below a taller one.
TEST_F(Renderer, AResizedWindowShowsTheWholePictureCentredInItsProportions)
{
    const struct {
        int width, height;
        GLint viewport[4];
    } cases[] = {
        {640, 480, {0, 0, 640, 480}},       {800, 600, {0, 0, 800, 600}},
        {1280, 480, {320, 0, 640, 480}},    {640, 960, {0, 240, 640, 480}},
        {1000, 500, {167, 0, 666, 500}},    {500, 1000, {0, 312, 500, 375}},
        {1920, 1080, {240, 0, 1440, 1080}}, {321, 240, {0, 0, 320, 240}},
    };
    for (const auto &c : cases) {
        fit_viewport(c.width, c.height);
        GLint got[4] = {};
        glGetIntegerv(GL_VIEWPORT, got);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.viewport[i]) << c.width << "x" << c.height << ", element " << i;
    }
}

TEST_F(Renderer, LightTwoLightsTheLowerSide)
{
    lay_out_one_sphere();
    glEnable(GL_LIGHT2);
    drawGLScene();
    EXPECT_RGB_NEAR(last_frame.at(230, 240), 96, 72, 64, 1); // both ambients, no diffuse
    Rgb below = last_frame.at(320, 350);
    EXPECT_GT(below.r, 96 + 40);
    EXPECT_GT(below.b, 64 + 20);
}

TEST_F(Renderer, UnlitSpheresArePlainWhite)
{
    build_field_from_seed(5);
    glDisable(GL_LIGHTING);
    drawGLScene();
    EXPECT_GT(last_frame.lit(), 1000);
    EXPECT_EQ(last_frame.count([](Rgb p) { return !p.black() && !p.white(); }), 0);
}

TEST_F(Renderer, StylesDrawVerticesEdgesOrFaces)
{
    long lit[3];
    const unsigned styles[] = {GLU_FILL, GLU_LINE, GLU_POINT};
    for (int i = 0; i < 3; i++) {
        lay_out_one_sphere();
        sfere[0].slices = 12;
        sfere[0].stacks = 12;
        sfere[0].style = styles[i];
        drawGLScene();
        lit[i] = last_frame.lit();
    }
    EXPECT_GT(lit[0], 35000);
    EXPECT_LT(lit[1], lit[0] / 4);
    EXPECT_GT(lit[1], 1500);    // edges: lines, not scattered points
    EXPECT_LE(lit[2], 12 * 13); // one pixel at most per vertex
    EXPECT_GT(lit[2], 12 * 5);  // the front half's vertices at least
    // Nothing between the points: about the pole facing the viewer, whose point may light the
    // middle pixel or its neighbour by the rasterizer's rule, the square out to half the way to
    // the next ring of vertices is dark.
    long near_pole = 0;
    for (int y = 240 - 6; y <= 240 + 6; y++)
        for (int x = 320 - 6; x <= 320 + 6; x++)
            near_pole += !last_frame.at(x, y).black();
    EXPECT_LE(near_pole, 4);
}

TEST_F(Renderer, DepthTestHidesFartherSpheres)
{
    lay_out_one_sphere();
    // A small red sphere in front, drawn first; the large one behind must not cover it.
    Sfera &front = sfere[0];
    front.z = -3;
    front.radius = 0.3;
    front.color[0] = 200;
    front.color[1] = front.color[2] = 0;
    GLUquadric *own = sfere[1].quadric;
    Sfera &back = sfere[1];
    back = front;
    back.quadric = own;
    back.z = -8;
    back.radius = 2;
    back.color[0] = 0;
    back.color[1] = 200;
    drawGLScene();
    Rgb centre = last_frame.at(320, 240);
    EXPECT_GT(centre.r, 0);
    EXPECT_EQ(centre.g, 0);
    Rgb beside = last_frame.at(320 + 100, 240);
    EXPECT_GT(beside.g, 0);
    EXPECT_EQ(beside.r, 0);
}

// Spheres are shown where they stood when the frame began, then moved.
TEST_F(Renderer, FrameShowsPositionsFromBeforeTheAdvance)
{
    lay_out_one_sphere();
    sfere[0].z = 0; // centred in the eye plane: cut by the near plane, it fills the view
    sfere[0].radius = 0.99;
    sfere[1].z = -7;
    drawGLScene();
    EXPECT_EQ(swaps, 1);
    EXPECT_EQ(z_at_last_swap, 0.0f);
    EXPECT_GT(last_frame.lit(), 640 * 480 * 9 / 10);
    EXPECT_EQ(sfere[0].z, -20.0f);
    EXPECT_EQ(sfere[1].z, float(-7 + 0.01));

    for (int i = 2; i < NUM_SFERE; i++)
        sfere[i].z = 5;
    drawGLScene(); // now far away: a small disc
    EXPECT_EQ(z_at_last_swap, -20.0f);
    EXPECT_LT(last_frame.lit(), 640 * 480 / 10);
}

// GLU's slices go round the sphere's axis, which points at the eye here, so they make its
// outline: four slices and many stacks draw a square, many slices and four stacks a near-circle.
TEST_F(Renderer, SlicesMakeTheOutlineStacksDoNot)
{
    auto area = [](int slices, int stacks) {
        lay_out_one_sphere();
        sfere[0].slices = slices;
        sfere[0].stacks = stacks;
        drawGLScene();
        return last_frame.lit();
    };
    long square = area(4, 23), round = area(23, 4);
    EXPECT_LT(double(square), 0.8 * double(round)) << "a square in its circle covers 2/pi of it";
    EXPECT_GT(double(square), 0.5 * double(round));
}

} // namespace
