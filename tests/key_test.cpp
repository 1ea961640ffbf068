// SPDX-License-Identifier: MIT
// The keys the commands are read from, and outside text made printable: code every platform
// shares, run on each, with the scancodes its SDL gives.
#include "main.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <cstring>
#include <string>

namespace {

// Where a key of a US keyboard is, in the codes SDL gives as the scancode here: X keycodes under
// X and Wayland, PC scan codes on Windows. The rows of letters and digits start at these.
#ifdef _WIN32
const Uint8 row_starts[] = {0x02, 0x10, 0x1e, 0x2c};
const Uint8 escape_place = 0x01, keypad_2_place = 0x50;
#else
const Uint8 row_starts[] = {10, 24, 38, 52};
const Uint8 escape_place = 9, keypad_2_place = 88;
#endif
const char *const rows[] = {"1234567890", "qwertyuiop", "asdfghjkl;", "zxcvbnm"};

Uint8 place(char us_key)
{
    for (int r = 0; r < 4; r++)
        if (const char *at = std::strchr(rows[r], us_key))
            return Uint8(row_starts[r] + (at - rows[r]));
    ADD_FAILURE() << "no such key: " << us_key;
    return 0;
}

// What SDL gives for a key on each layout and stack (measured on X), the key's place in this
// platform's codes, and the key the program reads: the layout's Latin letter or digit where it has
// one on the key, else the key of a US keyboard in the same place.
TEST(CommandKey, EveryLayoutReachesTheCommandsAndNoOtherLetterActs)
{
    const struct {
        const char *what;
        SDLKey sym;
        Uint8 scancode;
        Uint16 unicode;
        SDLKey read;
    } cases[] = {
        {"US a", SDLK_a, place('a'), 'a', SDLK_a},
        {"Shift+W", SDLK_w, place('w'), 'W', SDLK_w},
        {"Caps Lock, s", SDLK_s, place('s'), 'S', SDLK_s},
        {"Ctrl+W (classic: a control character)", SDLK_w, place('w'), 0x17, SDLK_w},
        {"Ctrl+W (on SDL2: no character)", SDLK_w, place('w'), 0, SDLK_w},
        {"Escape", SDLK_ESCAPE, escape_place, 27, SDLK_ESCAPE},
        {"Shift+2 on US", SDLK_2, place('2'), '@', SDLK_2},
        {"keypad 2, Num Lock on", SDLK_KP2, keypad_2_place, '2', SDLK_KP2},
        {"AZERTY 2/é, classic", SDLK_WORLD_73, place('2'), 0xe9, SDLK_2},
        {"AZERTY Shift+2/é, classic", SDLK_WORLD_73, place('2'), '2', SDLK_2},
        {"AZERTY 2/é, on SDL2", SDLK_2, place('2'), 0xe9, SDLK_2},
        {"Czech 2/ě, classic", SDLK_WORLD_76, place('2'), 0x11b, SDLK_2},
        {"AZERTY a", SDLK_a, place('q'), 'a', SDLK_a},
        {"AZERTY q, where US has a", SDLK_q, place('a'), 'q', SDLK_q},
        {"AZERTY z, where US has w", SDLK_z, place('w'), 'z', SDLK_z},
        {"Dvorak o, where US has s", SDLK_o, place('s'), 'o', SDLK_o},
        {"Dvorak s", SDLK_s, place(';'), 's', SDLK_s},
        {"Russian ф where US has a, on SDL2", SDLK_WORLD_68, place('a'), 0x444, SDLK_a},
        {"Russian ф, classic us,ru (the first group's symbol)", SDLK_a, place('a'), 0x444, SDLK_a},
        {"Russian ф with Ctrl, on SDL2", SDLK_WORLD_68, place('a'), 0, SDLK_a},
        {"Russian г, where US has u", SDLK_WORLD_67, place('u'), 0x433, SDLK_UNKNOWN},
        {"Greek σ, gr alone, classic", SDLK_WORLD_83, place('s'), 0x3c3, SDLK_s},
        {"Greek π, on SDL3 (Latin symbols)", SDLK_p, place('p'), 0x3c0, SDLK_p},
        {"US table kept, fr now: the key of q", SDLK_a, place('a'), 'q', SDLK_q},
        {"US table kept, fr now: the key of a", SDLK_q, place('q'), 'a', SDLK_a},
        {"US table kept, fr now, Shift: the key of a", SDLK_q, place('q'), 'A', SDLK_a},
        {"US table kept, fr now, Shift: the key of q", SDLK_a, place('a'), 'Q', SDLK_q},
        {"US table kept, fr now, Shift: the key of z", SDLK_w, place('w'), 'Z', SDLK_z},
        {"Dvorak table kept, ru now: the key where US has s", SDLK_o, place('s'), 0x44b, SDLK_s},
        {"Dvorak table kept, ru now: the key where Dvorak has s, no command's place: its "
         "symbol",
         SDLK_s, place(';'), 0x436, SDLK_s},
        {"AZERTY 2/é under Wine in UTF-8: a made-up scan code, the symbol 2", SDLK_2, 0x60, 0xe9,
         SDLK_2},
        {"Russian ы under Wine in UTF-8: a made-up scan code and no symbol", SDLK_UNKNOWN, 0x6d,
         0x44b, SDLK_UNKNOWN},
        {"Russian г, where US has u, with a symbol off the letters", SDLK_WORLD_67, 0x60, 0x433,
         SDLK_UNKNOWN},
        {"a key SDL does not know, typing s", SDLK_UNKNOWN, 200, 's', SDLK_s},
        {"a key SDL does not know, typing 2", SDLK_UNKNOWN, 200, '2', SDLK_2},
        {"a key SDL does not know, Greek σ where US has s", SDLK_UNKNOWN, place('s'), 0x3c3,
         SDLK_s},
        {"the first world symbol, Russian ф where US has a", SDLK_WORLD_0, place('a'), 0x444,
         SDLK_a},
        {"the last world symbol, Greek σ where US has s", SDLK_WORLD_95, place('s'), 0x3c3, SDLK_s},
    };
    for (const auto &c : cases) {
        SDL_keysym key{};
        key.sym = c.sym;
        key.scancode = c.scancode;
        key.unicode = c.unicode;
        EXPECT_EQ(int(command_key(key)), int(c.read)) << c.what;
    }
}

// Each command's key in its US place alone, on a layout with no Latin letter or digit there
// and no symbol SDL knows for it (Wine's Russian in UTF-8 gives none): this platform's table of
// places is all that says which command it is.
TEST(CommandKey, EachCommandsUSPlaceAloneReachesIt)
{
    for (char command : std::string("as2wpf")) {
        SDL_keysym key{};
        key.sym = SDLK_UNKNOWN;
        key.scancode = place(command);
        key.unicode = 0x436; // ж
        EXPECT_EQ(int(command_key(key)), int(command)) << command;
    }
}

// Outside text as the program writes it: control characters as \xNN, the rest as it came.
TEST(Printable, ControlCharactersAreShownEscaped)
{
    const struct {
        const char *text, *shown;
    } cases[] = {
        {":0", ":0"},
        {"\x1b]0;title\x07:1", "\\x1b]0;title\\x07:1"},
        {"\x1b[2J", "\\x1b[2J"},
        {"one\ntwo\r", "one\\x0atwo\\x0d"},
        {"\x7f", "\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"}, // UTF-8 stays
        {"\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},                                         // CSI as UTF-8 writes it
        {"\xc2", "\xc2"},                                         // a lead byte at the very end
        {"\x1f \x7e", "\\x1f \x7e"},                              // the edges of the C0 range
        {"\xc2\x80|\xc2\x9f", "\\xc2\\x80|\\xc2\\x9f"},           // the edges of the C1 range
        {"\xc2\xa0\xc3\x80\xc3\x9f", "\xc2\xa0\xc3\x80\xc3\x9f"}, // just past them: letters
        {"\xc2\xc2\x9b", "\xc2\\xc2\\x9b"}, // a lead byte before a whole C1 control
        {"\x80\x9f", "\x80\x9f"},           // no lead: not a control in UTF-8
    };
    for (const auto &c : cases)
        EXPECT_EQ(printable(c.text), c.shown) << c.text;
    // A text that starts with what would be a C1 control's tail: what lies before it is not
    // the text's.
    const char before_the_text[] = "\xc2\x85x";
    EXPECT_EQ(printable(before_the_text + 1), "\x85x");
}

} // namespace
