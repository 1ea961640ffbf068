// SPDX-License-Identifier: MIT
// Ctrl-C in the Windows console: the first a quit as a close is, a second a quarter second or
// more later the end at once, its output written out, its line on standard error, status 1.
#include "platform.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <iostream>

BOOL WINAPI console_event(DWORD event); // the program's console handler

namespace {

TEST(Console, ASecondCtrlCEndsAtOnceAndOneTooSoonIsTheSameQuit)
{
    EXPECT_FALSE(quit_requested());
    EXPECT_TRUE(console_event(CTRL_C_EVENT));
    EXPECT_TRUE(quit_requested());
    EXPECT_TRUE(console_event(CTRL_C_EVENT)) << "one at once after the first: the same quit";
    EXPECT_EXIT(
        {
            std::cout << "Frames al secondo = 60 FPS\n"; // a rate line waiting in the buffer
            Sleep(300);
            console_event(CTRL_BREAK_EVENT);
            std::exit(0); // not reached: the program ends in the handler
        },
        testing::ExitedWithCode(1),
        "^Secondo segnale di chiusura: uscita senza chiudere il display\n$");
}

} // namespace
