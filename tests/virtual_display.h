// SPDX-License-Identifier: MIT
// Every test binary that needs X gets an Xvfb of its own, so no test ever touches a user's display.
#pragma once

#include <string>
#include <sys/types.h>

// Set up by a global test environment before the first test: DISPLAY names the new server.
const char *virtual_display_name();

struct XServer {
    pid_t pid = -1;
    std::string name; // ":N"
};

// Another Xvfb, for a test that ends it itself; it gets SIGTERM if the test process ends first.
// One that `resets` does so whenever its last client leaves, as Xvfb does by default.
XServer start_x_server(bool resets = false);
