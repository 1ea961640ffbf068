// SPDX-License-Identifier: MIT
// The view roll, driven by a clock the test sets, read back from the projection matrix.
#include "gl_fixture.h"
#include "renderer.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

struct Roll : testing::Test {
    std::array<GLfloat, 16> start{}; // what initGL left

    void SetUp() override
    {
        require_fresh_process();
        fake_ticks = 0;
        open_gl_window();
        build_field_from_seed(2);
        start = projection_matrix();
    }
    double turn() const { return turn_of(projection_matrix(), start); }
    // n roll steps, 50 ms apart, the first 50 ms after the clock's reading now.
    static void take_steps(int n)
    {
        for (int step = 1; step <= n; step++) {
            fake_ticks += 50;
            roll_view();
        }
    }
    // Frames at the given tick counts; returns the ones at which the projection changed. The
    // matrices GL holds are compared, not angles worked out from them, whose last bits would
    // depend on the FPU's register width (the x87's excess precision).
    std::vector<Uint32> frames_that_turned(const std::vector<Uint32> &ticks)
    {
        std::vector<Uint32> turned_at;
        for (Uint32 t : ticks) {
            std::array<GLfloat, 16> before = projection_matrix();
            fake_ticks = t;
            drawGLScene();
            if (projection_matrix() != before)
                turned_at.push_back(t);
        }
        return turned_at;
    }
};

// The k-th step (from 0) turns by about 0.001 k, so n steps make 0.001 n (n - 1) / 2 in all.
double expected_turn(int steps)
{
    return 0.001 * steps * (steps - 1) / 2;
}

double wrapped(double a)
{
    return std::remainder(a, 2 * pi);
}

TEST_F(Roll, FirstStepAt50msTurnsByZero)
{
    for (Uint32 t = 0; t <= 49; t++) {
        fake_ticks = t;
        drawGLScene();
    }
    EXPECT_EQ(projection_matrix(), start) << "no step before 50 ms";
    fake_ticks = 50;
    drawGLScene(); // step with angle 0
    auto m = projection_matrix();
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(m[i], start[i], 1e-6) << "element " << i;
    fake_ticks = 100;
    drawGLScene();
    EXPECT_NEAR(turn(), 0.001, 1e-6);
}

TEST_F(Roll, StepsEveryFifthFrameAt10msAFrame)
{
    std::vector<Uint32> ticks;
    for (Uint32 t = 10; t <= 1000; t += 10)
        ticks.push_back(t);
    std::vector<Uint32> turned_at = frames_that_turned(ticks);
    // The step at 50 ms turns by zero; from then on every step shows.
    std::vector<Uint32> want;
    for (Uint32 t = 100; t <= 1000; t += 50)
        want.push_back(t);
    EXPECT_EQ(turned_at, want);
    EXPECT_NEAR(turn(), expected_turn(20), 1e-5);
}

TEST_F(Roll, SlowFrameTakesOneStep)
{
    std::vector<Uint32> turned_at = frames_that_turned({50, 100, 400, 449, 450});
    EXPECT_EQ(turned_at, (std::vector<Uint32>{100, 400, 450}));
    EXPECT_NEAR(turn(), 0.001 + 0.002 + 0.003, 1e-6) << "steps are never made up";
}

TEST_F(Roll, TurnGrowsByAMilliradianEachStep)
{
    take_steps(20);
    EXPECT_NEAR(turn(), 0.19, 1e-5);
    take_steps(180);
    EXPECT_NEAR(expected_turn(200), 19.9, 1e-9);
    EXPECT_NEAR(turn(), wrapped(19.9), 1e-3);
    // Still a pure turn: the projection's scale is untouched.
    auto m = projection_matrix();
    EXPECT_NEAR(std::hypot(m[0] / start[0], m[1] / start[5]), 1.0, 1e-4);
    EXPECT_EQ(m[10], start[10]);
    EXPECT_EQ(m[14], start[14]);
}

// Lighting is worked out in eye space, before the projection: the lit side turns with the image.
TEST_F(Roll, LightsStayFixedRelativeToTheSpheres)
{
    take_steps(57);
    double theta = turn();
    ASSERT_NEAR(theta, expected_turn(57), 1e-4);
    GLfloat position[4];
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_EQ(position[0], 10.0f);
    EXPECT_EQ(position[1], 1.0f);
    EXPECT_EQ(position[2], -10.0f);

    lay_out_one_sphere();
    capture_frames = true;
    drawGLScene(); // t unchanged: no further step
    auto far_side = turned(-90, 0, theta), lit_side = turned(110, 0, theta);
    EXPECT_RGB_NEAR(last_frame.at(far_side[0], far_side[1]), 64, 48, 40, 1);
    EXPECT_GT(last_frame.at(lit_side[0], lit_side[1]).r, 64 + 40);
    // Where the far side was before the turn is now lit from the side.
    EXPECT_FALSE(last_frame.at(230, 240).black());
}

// A frame that steps shows the new turn: the step comes before the spheres are drawn. Sphere 0,
// off to the right, shows where the image has turned to, by the direction of its middle from the
// centre (perspective moves the middle outward, not round).
TEST_F(Roll, AFrameThatStepsShowsTheNewTurn)
{
    take_steps(57); // the next step turns by 0.057 more
    double before = turn();
    lay_out_one_sphere();
    sfere[0].x = 1.5;
    capture_frames = true;
    fake_ticks += 50;
    drawGLScene();
    double after = turn();
    ASSERT_NEAR(after - before, 0.057, 1e-4);
    double sum_x = 0, sum_y = 0;
    long n = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (!last_frame.at(x, y).black()) {
                sum_x += x;
                sum_y += y;
                n++;
            }
    ASSERT_GT(n, 1000);
    double shown = std::atan2(240 - sum_y / n, sum_x / n - 320);
    // The sphere's outline, a polygon, puts its middle a little off the line: nearer is enough.
    EXPECT_LT(std::fabs(shown - after), std::fabs(shown - before) / 2)
        << "shown " << shown << ", turn before the step " << before << ", after " << after;
}

// The tick counter is 32 bits of milliseconds: it passes 2^31 after 24.8 days and wraps after
// 49.7; the rhythm must hold across both.
TEST_F(Roll, KeepsItsRhythmWhereTheCounterWraps)
{
    for (Uint32 boundary : {0x80000000u, 0u}) {
        SCOPED_TRACE(boundary);
        Uint32 first = boundary - 200;
        std::vector<Uint32> ticks;
        for (Uint32 k = 0; k <= 50; k++)
            ticks.push_back(first + k * 10);
        std::vector<Uint32> turned_at = frames_that_turned(ticks);
        std::vector<Uint32> want;
        for (Uint32 k = 0; k <= 10; k++)
            want.push_back(first + k * 50);
        if (boundary == 0x80000000u)
            want.erase(want.begin()); // the very first step turns by zero
        EXPECT_EQ(turned_at, want);
    }
}

} // namespace
