// SPDX-License-Identifier: MIT
// The built program started as a user starts it, on a pinned field, with what it writes and how
// it ends.
#pragma once

#include "picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30); // software GL on a busy machine is slow
// Frames a key's effect may take to show, counted in frames, so that a slow machine (one frame a
// second under qemu) has as many as a fast one; few enough that noise cannot pass for it.
constexpr int reaction_frames = 40;
// A quit signal ends the program within this, whatever its display does (the README's promise).
constexpr auto quit_promise = std::chrono::seconds(2);
// A quit with the display answering, however long the way out, ends within this (the README's).
constexpr auto way_out_bound = std::chrono::seconds(30);
// Not before this with a display that does not answer: four looks a quarter second apart.
constexpr auto frozen_after = std::chrono::seconds(1);

// What a loaded machine adds to any promise in time: a quit on a stopped display took 7.9 s in
// all beside CI's stages, two clean roots and twice the cores of busy loops, where the
// program's last work before it waited was spread over seconds. A deadline is a promise plus
// this, never less.
constexpr auto scheduling_margin = std::chrono::seconds(10);

// The field the program draws, pinned through a preloaded time().
unsigned field_seed();

struct Program {
    pid_t pid = -1;
    int out = -1, err = -1; // pipes from its standard output and standard error
    std::string out_text, err_text;
    int status = -1;
};

// Names and values to set in the program's environment; `unset` takes a name out.
using Environment = std::map<std::string, std::optional<std::string>>;
inline const std::optional<std::string> unset;

struct Setting {
    Environment env;                  // changes to the test's own
    std::set<int> closed;             // of 0, 1 and 2: closed when the program starts
    bool reader_gone = false;         // no one reads its standard output, from the start
    bool bare = false;                // an environment of `env` alone, as cron or a service gives
    bool own_session = false;         // a session of its own, with no controlling terminal (setsid)
    std::vector<std::string> wrapper; // a command the program runs under (prlimit, say)
};

// The program's path, after the emulator's command where the tests run under one (a cross
// build run under qemu-user), as a shell would take it.
std::string drallen_command();
bool under_emulator();
Setting environment(Environment changes);

// Starts drallen with its signals as a shell leaves them, whatever the test runner does with
// them.
Program launch(const Setting &setting = {});
int millis_left(Clock::time_point deadline);
// Reads standard output up to the end of its first line, as soon as the program writes it.
std::string first_line(Program &p);
// All the program has written on standard output up to now, without waiting.
std::string output_so_far(Program &p);
// Collects the rest of both streams until the program closes them, and its exit status.
void finish(Program &p, Clock::duration within = patience);
// Waits until `done`, which may itself wait up to the milliseconds given; gives what the
// scheduler added to the wait: the longest that any thread of the program, or this test's own,
// waited on a run queue meanwhile, runnable but not running (zero where the system does not
// say). A frame the program was still drawing is held up so, by its GL threads.
Clock::duration run_queue_delay(pid_t pid, const std::function<bool(int)> &done);
// True once the program has written a whole line on standard error, or closed it; waits up to
// `ms` for more of it.
bool error_line_within(Program &p, int ms);
bool exited_with(const Program &p, int code);
// What a picture check saw, for its failure message.
std::string measured(const Picture &p);
// Takes pictures until `holds` is true of `times` of them in a row; `more` waits for the next
// one to be worth taking, and is false once time is up. A failure says what the last measured.
testing::AssertionResult holds_in_a_row(const std::function<Picture()> &take,
                                        const std::function<bool(const Picture &)> &holds,
                                        int times, const std::function<bool()> &more);
// Mean brightness of the spheres over a few pictures, to smooth out their motion.
double mean_brightness(const std::function<Picture()> &take);
