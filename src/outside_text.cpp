// SPDX-License-Identifier: MIT
// Text from outside the program made printable, and SDL's failure to start said with it, the
// same on every platform.
#include "platform.h"

#include <SDL.h>
#include <cstddef>
#include <cstdio>

// Text from outside (the environment, SDL, GL, X) with its control characters shown as \xNN,
// so a line about it stays one line and cannot steer the terminal. C1 controls count too, as
// UTF-8 writes them (\xc2\x80 to \xc2\x9f).
std::string printable(const char *text)
{
    std::string shown;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    for (std::size_t i = 0; bytes[i]; i++) {
        unsigned char b = bytes[i];
        bool c1_lead = b == 0xc2 && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9f;
        bool c1_tail = i > 0 && bytes[i - 1] == 0xc2 && b >= 0x80 && b <= 0x9f;
        if (b < 0x20 || b == 0x7f || c1_lead || c1_tail) {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", unsigned(b));
            shown += code;
        } else {
            shown += char(b);
        }
    }
    return shown;
}

std::string init_failure()
{
    std::string here = init_failure_here();
    return here.empty() ? "Inizializzazione SDL fallita: " + printable(SDL_GetError()) : here;
}
