// SPDX-License-Identifier: MIT
// GL set-up and the drawing of one frame of the sphere field.
#pragma once

extern bool gl_out_of_memory; // GL said so, after the first frame or at a report

bool initGL();
void fit_viewport(int width, int height);
void roll_view();
int drawGLScene();
void report_frame_rate();
