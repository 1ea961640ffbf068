// SPDX-License-Identifier: MIT
// Starts a Windows program as Windows does (Wine itself hands a window program the console it
// was started from), and ends with the program's status:
//   wine_start console PROGRAM          as cmd starts it: no console of its own, no handles
//   wine_start redirected FILE PROGRAM  as cmd starts "PROGRAM > FILE": its standard output
//                                       the file, no other handle
//   wine_start explorer PROGRAM         as Explorer starts it on a double-click: no console
//                                       anywhere; a message box it shows is written out
//                                       ("box: TITLE: TEXT") and its OK clicked
#include <windows.h>
#include <cstdio>
#include <cstring>

static DWORD program_id; // the started program's process
static HWND box;         // its message box, once one shows

static BOOL CALLBACK find_box(HWND window, LPARAM)
{
    DWORD id;
    char kind[16];
    GetWindowThreadProcessId(window, &id);
    if (id == program_id && IsWindowVisible(window) && GetClassNameA(window, kind, sizeof kind) &&
        std::strcmp(kind, "#32770") == 0) {
        box = window;
        return FALSE;
    }
    return TRUE;
}

static void answer_boxes(HANDLE program)
{
    while (WaitForSingleObject(program, 50) == WAIT_TIMEOUT) {
        box = nullptr;
        EnumWindows(find_box, 0);
        if (!box)
            continue;
        char title[256], text[1024];
        GetWindowTextA(box, title, sizeof title);
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text); // a message box's text
        std::printf("box: %s: %s\n", title, text);
        std::fflush(stdout);
        SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    }
}

// A Ctrl-C in the console is the program's, as cmd lets it pass and goes on.
static BOOL WINAPI stay(DWORD)
{
    return TRUE;
}

static int usage()
{
    std::fprintf(stderr, "usage: wine_start console|redirected FILE|explorer PROGRAM\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return usage();
    const char *mode = argv[1];
    char *program = argv[argc - 1];
    bool explorer = std::strcmp(mode, "explorer") == 0;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES; // none, unless redirected
    BOOL inherit = FALSE;
    if (std::strcmp(mode, "redirected") == 0 && argc == 4) {
        SECURITY_ATTRIBUTES shared = {sizeof shared, nullptr, TRUE};
        HANDLE file = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ, &shared, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return std::fprintf(stderr, "wine_start: cannot write %s\n", argv[2]), 2;
        start.hStdOutput = file;
        inherit = TRUE;
    } else if (explorer) {
        FreeConsole();
    } else if (std::strcmp(mode, "console") != 0 || argc != 3) {
        return usage();
    }
    SetConsoleCtrlHandler(stay, TRUE);
    PROCESS_INFORMATION started;
    if (!CreateProcessA(nullptr, program, nullptr, nullptr, inherit, DETACHED_PROCESS, nullptr,
                        nullptr, &start, &started))
        return std::fprintf(stderr, "wine_start: cannot start %s\n", program), 2;
    program_id = started.dwProcessId;
    if (explorer)
        answer_boxes(started.hProcess);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(started.hProcess, &status);
    return static_cast<int>(status);
}
