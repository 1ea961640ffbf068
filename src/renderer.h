// SPDX-License-Identifier: MIT
// GL set-up and the drawing of one frame of the sphere field.
#pragma once

bool initGL();
void roll_view();
int drawGLScene();
void report_frame_rate();
