// SPDX-License-Identifier: MIT
// Ctrl-C in the Windows console: the first a quit as a close is, a second a quarter second or
// more later the end at once, its output written out, its line on standard error, status 1; the
// console closing after it waits for the way out.
#include "platform.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

BOOL WINAPI console_event(DWORD event); // the program's console handler

namespace {

// The rate line waiting in the buffer is written out before the line: into a file here, which
// an end without flushing would leave empty.
TEST(Console, ASecondCtrlCEndsAtOnceItsOutputWrittenOutAndOneTooSoonIsTheSameQuit)
{
    EXPECT_FALSE(quit_requested());
    EXPECT_TRUE(console_event(CTRL_C_EVENT));
    EXPECT_TRUE(quit_requested());
    EXPECT_TRUE(console_event(CTRL_C_EVENT)) << "one at once after the first: the same quit";
    const char *const written = "drallen-console-test.txt";
    std::remove(written);
    EXPECT_EXIT(
        {
            static std::filebuf file;
            file.open(written, std::ios::out);
            std::cout.rdbuf(&file);
            std::cout << "Frames al secondo = 60 FPS\n";
            Sleep(300);
            console_event(CTRL_BREAK_EVENT);
            std::exit(0); // not reached: the program ends in the handler
        },
        testing::ExitedWithCode(1),
        "^Secondo segnale di chiusura: uscita senza chiudere il display\n$");
    std::ifstream file(written);
    std::string line;
    std::getline(file, line);
    EXPECT_EQ(line, "Frames al secondo = 60 FPS");
    file.close();
    std::remove(written);
}

// The console closed a while after a Ctrl-C is no second Ctrl-C: Windows ends the process once
// the handler returns, and the handler waits there for the way out.
TEST(Console, AConsoleClosedAfterACtrlCWaitsForTheWayOut)
{
    EXPECT_EXIT(
        {
            console_event(CTRL_C_EVENT);
            Sleep(300);
            BOOL handled = console_event(CTRL_CLOSE_EVENT);
            std::fprintf(stderr, "handled %d\n", handled);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^handled 1\n$");
}

// Once the guards stand, a Ctrl-C in the program's console is the program's quit, not Windows'
// end of it.
TEST(Console, ACtrlCInTheConsoleIsAQuitOnceTheGuardsStand)
{
    EXPECT_EXIT(
        {
            AllocConsole();
            guard_start();
            GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
            for (int i = 0; i < 600 && !quit_requested(); i++)
                Sleep(50); // the handler runs in a thread of its own
            std::fprintf(stderr, "quit %d\n", quit_requested());
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^quit 1\n$");
}

} // namespace
