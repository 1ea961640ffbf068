// SPDX-License-Identifier: MIT
// The program's guards on Windows: its lines where a Windows user reads them, Ctrl-C and a
// console closing as quits, and the keys' places.
#include "platform.h"

#include <SDL.h>
#include <windows.h>
#include <fstream>
#include <iostream>

volatile LONG quit_signal = 0;   // set by Ctrl-C, Ctrl-Break or the console closing
volatile LONG first_quit_at = 0; // GetTickCount at the first (odd, so never 0), once it came
bool errors_readable = false;    // standard error reaches a console, a file or a pipe
std::filebuf *console_lines;     // the console's, where a stream had nowhere to go: never freed,
                                 // as the streams write until the very end

// The commands' US places by PC scan code, which Windows gives whatever the layout and SDL
// passes on as the scancode.
const UsPosition us_positions[6] = {{0x1e, SDLK_a}, {0x1f, SDLK_s}, {0x03, SDLK_2},
                                    {0x11, SDLK_w}, {0x19, SDLK_p}, {0x21, SDLK_f}};

// Runs in a thread of its own. For a console closing, Windows ends the process once this
// returns: it waits there for the loop's last frame and the way out, within the 5 s allowed. A
// second Ctrl-C or Ctrl-Break a quarter second or more after the first is a person who will not
// wait for the way out: the program ends at once, its output written out.
BOOL WINAPI console_event(DWORD event)
{
    const DWORD now = GetTickCount();
    const DWORD first = DWORD(InterlockedCompareExchange(&first_quit_at, LONG(now | 1), 0));
    InterlockedExchange(&quit_signal, 1);
    // Signed: the first was stored odd, and can be a millisecond ahead of now.
    if (first && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) && LONG(now - first) >= 250) {
        std::cout.flush();
        std::cerr << "Secondo segnale di chiusura: uscita senza chiudere il display" << std::endl;
        TerminateProcess(GetCurrentProcess(), 1);
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

// A handle the program can write to: a console, a file or a pipe. One left from a console the
// program is not attached to, or none at all, is unknown to Windows.
static bool usable(DWORD which)
{
    return GetFileType(GetStdHandle(which)) != FILE_TYPE_UNKNOWN;
}

// A window program has no console of its own. Started from one (cmd, PowerShell), its lines go
// to that console, unless they were sent elsewhere (> file, a pipe), which stands as it is.
// Judged before attaching, which fills the empty handles. The C runtime's streams, set up from
// them at start, cannot be reopened (Wine's refuses it), so the C++ streams get the console.
void guard_start()
{
    bool out = usable(STD_OUTPUT_HANDLE);
    errors_readable = usable(STD_ERROR_HANDLE);
    if (AttachConsole(ATTACH_PARENT_PROCESS) && !(out && errors_readable)) {
        console_lines = new std::filebuf;
        console_lines->pubsetbuf(nullptr, 0); // each line shows as it is written, as on a terminal
        if (console_lines->open("CONOUT$", std::ios::out)) {
            if (!out)
                std::cout.rdbuf(console_lines);
            if (!errors_readable)
                std::cerr.rdbuf(console_lines);
            errors_readable = true;
        }
    }
    SetConsoleCtrlHandler(console_event, TRUE);
}

std::string init_failure_here()
{
    return "";
}

std::string window_failure(bool mode_set)
{
    if (mode_set)
        return "";
    return "Impossibile aprire la finestra OpenGL: " + printable(SDL_GetError());
}

void guard_window() {}

// Started from Explorer there is nowhere to write: the reason comes in a message box.
void say_failure(const std::string &line)
{
    if (errors_readable)
        std::cerr << line << std::endl;
    else
        MessageBoxA(nullptr, line.c_str(), "Drallen", MB_OK | MB_ICONERROR);
}

bool quit_requested()
{
    return quit_signal != 0;
}

void frame_shown() {}
