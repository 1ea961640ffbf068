// Every test binary that needs X gets an Xvfb of its own, so no test ever touches a user's display.
#pragma once

// Set up by a global test environment before the first test: DISPLAY names the new server.
const char *virtual_display_name();
