// SPDX-License-Identifier: MIT
// The program's guards on Windows: its lines where a Windows user reads them, and Ctrl-C and a
// console closing as quits.
#include "platform.h"

#include <SDL.h>
#include <windows.h>
#include <cstdio>
#include <iostream>

volatile LONG quit_signal = 0; // set by Ctrl-C, Ctrl-Break or the console closing
bool console = false;          // started from a console, whose window shows the lines

// Runs in a thread of its own. For a console closing, Windows ends the process once this
// returns: it waits there for the loop's last frame and the way out, within the 5 s allowed.
static BOOL WINAPI console_event(DWORD event)
{
    InterlockedExchange(&quit_signal, 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}

static bool open_handle(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

// A window program has no console of its own. Started from one (cmd, PowerShell), its lines go
// to that console, unless they were sent elsewhere (> file, a pipe), which stands as it is.
void guard_start()
{
    console = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (console && !open_handle(STD_OUTPUT_HANDLE) && std::freopen("CONOUT$", "w", stdout))
        std::cout.clear();
    if (console && !open_handle(STD_ERROR_HANDLE) && std::freopen("CONOUT$", "w", stderr))
        std::cerr.clear();
    SetConsoleCtrlHandler(console_event, TRUE);
}

std::string init_failure()
{
    return "Inizializzazione SDL fallita: " + printable(SDL_GetError());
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
    if (open_handle(STD_ERROR_HANDLE))
        std::cerr << line << std::endl;
    else
        MessageBoxA(nullptr, line.c_str(), "Drallen", MB_OK | MB_ICONERROR);
}

bool quit_requested()
{
    return quit_signal != 0;
}

void frame_shown() {}
