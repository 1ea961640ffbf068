// SPDX-License-Identifier: MIT
// The frame-rate report on standard output and in the caption, with a clock the test sets.
#include "gl_fixture.h"
#include "renderer.h"

#include <cstdint>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

struct Report : testing::Test {
    void SetUp() override
    {
        require_fresh_process();
        fake_ticks = 0;
        open_gl_window();
        SDL_WM_SetCaption("Drallen", "");
        build_field_from_seed(4);
    }
    // Runs the report step once per tick count and returns what it printed.
    static std::string report_at(const std::vector<Uint32> &ticks)
    {
        CaptureStdout();
        for (Uint32 t : ticks) {
            fake_ticks = t;
            report_frame_rate();
        }
        return GetCapturedStdout();
    }
    static std::vector<Uint32> every(Uint32 from, Uint32 to, Uint32 step)
    {
        std::vector<Uint32> ticks;
        for (Uint32 t = from; t != to + step; t += step)
            ticks.push_back(t);
        return ticks;
    }
};

std::string line(const std::string &rate)
{
    return "Frames al secondo = " + rate + " FPS\n";
}

// The rate is written as a stream writes a float: six significant digits, no trailing zeros.
TEST_F(Report, WritesTheRateAsAStreamWritesAFloat)
{
    const struct {
        int frames;
        Uint32 last;
        const char *rate;
    } cases[] = {{600, 5000, "120"}, {3, 5003, "0.59964"}, {7, 5003, "1.39916"}};
    Uint32 t0 = 0;
    for (const auto &c : cases) {
        std::vector<Uint32> ticks;
        for (int k = 1; k <= c.frames; k++) // spread over the window, the last at t0 + last
            ticks.push_back(t0 + Uint32(std::uint64_t(k) * c.last / c.frames));
        EXPECT_EQ(report_at(ticks), line(c.rate));
        EXPECT_EQ(window_caption(), std::string("Drallen - FPS : ") + c.rate);
        t0 += c.last;
    }
}

TEST_F(Report, FirstWindowStartsAtSdlStartUp)
{
    EXPECT_EQ(report_at({3000, 4000, 4999}), "");
    EXPECT_EQ(window_caption(), "Drallen");
    EXPECT_EQ(report_at({5000}), line("0.8")); // 4 frames over the 5 s since start-up
}

TEST_F(Report, FrameLongerThanFiveSecondsReportsWithOneFrame)
{
    EXPECT_EQ(report_at({5000}), line("0.2"));
    EXPECT_EQ(report_at({5001, 5002}), "");
    EXPECT_EQ(report_at({12002}), line("0.428449")); // 3 frames over 7.002 s
    EXPECT_EQ(report_at({19002}), line("0.142857")); // 1 frame over 7 s
}

TEST_F(Report, NeverTwiceWithinFiveSeconds)
{
    std::string out = report_at(every(1, 20000, 1));
    EXPECT_EQ(out, line("1000") + line("1000") + line("1000") + line("1000"));
    EXPECT_EQ(report_at(every(20001, 24999, 1)), "");
    EXPECT_EQ(report_at({25000}), line("1000"));
}

// The counter passes 2^31 after 24.8 days and wraps after 49.7: five-second windows still.
TEST_F(Report, KeepsItsRhythmWhereTheCounterWraps)
{
    for (Uint32 boundary : {0x80000000u, 0u}) {
        SCOPED_TRACE(boundary);
        Uint32 start = boundary - 2000;
        report_at({start}); // closes whatever window was open
        EXPECT_EQ(report_at(every(start + 100, start + 4900, 100)), "");
        EXPECT_EQ(report_at({start + 5000}), line("10"));
        EXPECT_EQ(window_caption(), "Drallen - FPS : 10");
    }
}

// GL is asked whether it has run out of memory after the first frame and before each report,
// never in the frames between; once it says so, the rate is not reported and the caption stays.
TEST_F(Report, AsksGLRarelyAndReportsNothingOnceItIsOutOfMemory)
{
    const int before = gl_error_queries;
    EXPECT_EQ(report_at(every(10, 4990, 10)), "");
    EXPECT_EQ(gl_error_queries - before, 1) << "after the first frame only";
    EXPECT_EQ(report_at({5000}), line("100"));
    EXPECT_EQ(gl_error_queries - before, 2);
    EXPECT_FALSE(gl_out_of_memory);

    gl_error_said = GL_OUT_OF_MEMORY;
    EXPECT_EQ(report_at(every(5010, 9990, 10)), "");
    EXPECT_EQ(gl_error_queries - before, 2) << "not asked between reports";
    EXPECT_EQ(report_at({10000}), "");
    EXPECT_TRUE(gl_out_of_memory);
    EXPECT_EQ(window_caption(), "Drallen - FPS : 100");
}

// The report follows the swap: the frame that reports is shown under the old caption.
TEST_F(Report, ComesAfterTheSwapOfItsFrame)
{
    fake_ticks = 5000;
    CaptureStdout();
    drawGLScene();
    EXPECT_EQ(GetCapturedStdout(), line("0.2"));
    EXPECT_EQ(caption_at_last_swap, "Drallen");
    EXPECT_EQ(window_caption(), "Drallen - FPS : 0.2");
}

} // namespace
