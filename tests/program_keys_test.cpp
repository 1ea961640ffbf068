// SPDX-License-Identifier: MIT
// The real program's keys, pressed through XTest as a person's are, on every layout and group,
// and a layout changed while it runs.
#include "program_fixture.h"

namespace {

TEST_F(Running, SAndATurnLightingOffAndOn)
{
    screen.press(XK_s);
    EXPECT_TRUE(screen.wait_until(unlit)) << "every lit pixel pure white";
    screen.press(XK_a);
    EXPECT_TRUE(screen.wait_until(coloured));
}

// Light 2 adds its ambient to every sphere and lights their lower sides: measured over 120
// fields, 4 moments each, it brightens them by 36% to 270%, but for the moment the eye is inside
// a sphere.
TEST_F(Running, TwoTogglesTheSecondLight)
{
    double off = brightness(screen);
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return p.mean_lit_brightness() > off * 1.15;
    })) << "brightness before: "
        << off;
    double on = brightness(screen);
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return p.mean_lit_brightness() < on / 1.15;
    })) << "brightness before: "
        << on;

    // Pressed while lighting is off, it shows once lighting is back.
    off = brightness(screen);
    screen.press(XK_s);
    ASSERT_TRUE(screen.wait_until(unlit));
    screen.press(XK_2);
    EXPECT_TRUE(screen.wait_until(unlit, 10));
    screen.press(XK_a);
    EXPECT_TRUE(screen.wait_until([&](const Picture &p) {
        return coloured(p) && p.mean_lit_brightness() > off * 1.15;
    })) << "brightness before: "
        << off;
}

// Told apart by the shape of what is drawn, not by how much: faces fill their neighbourhood,
// edges run on from pixel to pixel, points stand alone.
TEST_F(Running, WPAndFChangeTheDrawStyle)
{
    ASSERT_TRUE(screen.wait_until(solid));
    screen.press(XK_w);
    EXPECT_TRUE(screen.wait_until(wireframe));
    screen.press(XK_p);
    EXPECT_TRUE(screen.wait_until(points));
    screen.press(XK_f);
    EXPECT_TRUE(screen.wait_until(solid));
    screen.press(XK_f);
    EXPECT_TRUE(screen.wait_until(solid, 10));
}

TEST_F(Running, ShiftWActsAsW)
{
    screen.press(XK_w, XK_Shift_L);
    EXPECT_TRUE(screen.wait_until(wireframe));
}

// Every command on every layout, through the keys its user presses.
TEST(Keys, EveryLayoutReachesEveryCommand)
{
    const struct {
        std::string layout;
        int group;
    } cases[] = {{"-layout us", 0},    {"-layout de", 0}, {"-layout us -variant dvorak", 0},
                 {"-layout fr", 0},    {"-layout be", 0}, {"-layout cz", 0},
                 {"-layout us,ru", 1}, {"-layout gr", 0}, {"-layout us,gr", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.layout + ", group " + std::to_string(c.group + 1));
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        ASSERT_NO_FATAL_FAILURE(set_layout(server.name, c.layout, c.group));
        ASSERT_NO_FATAL_FAILURE(use_every_command(server.name, c.layout == "-layout fr", c.group));
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
    }
}

// A layout or group changed while the program runs counts from the next key, on SDL 1.2 on SDL2
// too, whose key table stays as it was at the first key press: from US to AZERTY, the key of q
// must not light the spheres and the key of a must.
TEST(Keys, ALayoutOrGroupChangedWhileRunningCountsFromTheNextKey)
{
    const struct {
        const char *change;
        std::string layout;
        std::function<void(const std::string &)> to_french;
    } cases[] = {
        {"setxkbmap fr", "-layout us",
         [](const std::string &display) { set_layout(display, "-layout fr", 0); }},
        {"the French group locked", "-layout us,fr",
         [](const std::string &display) { lock_group(display, 1); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.change);
        XServer server = start_x_server();
        ASSERT_FALSE(server.name.empty());
        ASSERT_NO_FATAL_FAILURE(set_layout(server.name, c.layout, 0));
        {
            Screen screen(server.name.c_str());
            Program program = launch(environment({{"DISPLAY", server.name}}));
            ASSERT_NO_FATAL_FAILURE(screen.wait_for_window());
            ASSERT_TRUE(screen.wait_until(coloured));
            screen.press_code(39); // s on both layouts
            ASSERT_TRUE(screen.wait_until(unlit));
            c.to_french(server.name);
            screen.press_code(38); // q now, a before
            EXPECT_TRUE(screen.wait_until(unlit, 10));
            screen.press_code(24); // a now, q before
            EXPECT_TRUE(screen.wait_until(coloured));
            screen.press_code(9);
            finish(program);
            EXPECT_TRUE(exited_with(program, 0)) << program.status;
        }
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
    }
}

} // namespace
