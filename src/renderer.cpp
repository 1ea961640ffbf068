// SPDX-License-Identifier: MIT
// GL set-up and the drawing of one frame: lights, the rolling view and the frame-rate report.
#include "renderer.h"

#include "sphere_field.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <cstdio>
#include <iostream>

const GLfloat LightAmbient[] = {0.2f, 0.2f, 0.3f, 1.0f};       // both lights
const GLfloat LightDiffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};       // both lights
const GLfloat Light1Position[] = {10.0f, 1.0f, -10.0f, 1.0f};  // right, a little up, ahead
const GLfloat Light2Position[] = {1.0f, -10.0f, -10.0f, 1.0f}; // below, ahead
bool gl_out_of_memory = false;                                 // GL said so; no more reports

bool initGL()
{
    glViewport(0, 0, 640, 480);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glDepthFunc(GL_LESS);
    glEnable(GL_DEPTH_TEST);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45.0f, 640.0f / 480.0f, 0.1f, 2000.0f);

    // Given while the modelview matrix is the identity: both lights stay put in eye space.
    glEnable(GL_LIGHTING);
    glLightfv(GL_LIGHT1, GL_AMBIENT, LightAmbient);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, LightDiffuse);
    glLightfv(GL_LIGHT1, GL_POSITION, Light1Position);
    glLightfv(GL_LIGHT2, GL_AMBIENT, LightAmbient);
    glLightfv(GL_LIGHT2, GL_DIFFUSE, LightDiffuse);
    glLightfv(GL_LIGHT2, GL_POSITION, Light2Position);
    glEnable(GL_LIGHT1);
    glDisable(GL_LIGHT2);

    // The camera lives in the projection matrix, which is never reloaded from here on:
    // the view roll builds up there. This look-at itself is the identity.
    glMatrixMode(GL_PROJECTION);
    gluLookAt(0, 0, 0, 0, 0, -20, 0, 1, 0);
    return true;
}

// The whole 640x480 picture, as large as it fits, in the middle of a window a compositor gave
// another size (SDL 2 then resizes what GL draws into): black bars at the sides or above and
// below, which glClear clears with the rest.
void fit_viewport(int width, int height)
{
    int w = width, h = height;
    if (width * 480 > height * 640)
        w = height * 640 / 480;
    else
        h = width * 480 / 640;
    glViewport((width - w) / 2, (height - h) / 2, w, h);
}

// At most one step every 50 ms, each turning by a milliradian more than the last; the steps
// compound in the projection matrix, so the roll keeps speeding up.
void roll_view()
{
    static float angolo = 0;  // radians, for the next step
    static Uint32 T_roll = 0; // ms since SDL start, at the last step

    Uint32 t = SDL_GetTicks();
    if (t - T_roll > 49) { // unsigned difference: keeps its rhythm when the counter wraps
        glMatrixMode(GL_PROJECTION);
        gluLookAt(0, 0, 0, 0, 0, -20, std::sin(double(angolo)), std::cos(double(angolo)), 0);
        angolo = float(angolo + 0.001);
        T_roll = t;
    }
}

// Spheres are drawn where they were when the frame began and moved once it is shown.
int drawGLScene()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    roll_view();

    for (const Sfera &s : sfere) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(s.x, s.y, s.z);
        gluQuadricDrawStyle(s.quadric, s.style);
        const GLfloat colour[] = {float(s.color[0] / 255.0), float(s.color[1] / 255.0),
                                  float(s.color[2] / 255.0), 1.0f};
        glMaterialfv(GL_FRONT, GL_AMBIENT, colour);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
        glMaterialfv(GL_FRONT, GL_SPECULAR, colour);
        glMaterialf(GL_FRONT, GL_SHININESS, 25.0f);
        gluSphere(s.quadric, s.radius, s.slices, s.stacks);
    }

    SDL_GL_SwapBuffers();
    report_frame_rate();
    advance_field();
    return 1;
}

// Rate over windows of at least five seconds; the first window starts at SDL start-up.
// GL tells of running out of memory only when asked, and is asked rarely: after the first frame,
// and before each report, so that a window GL left black never reports a rate.
void report_frame_rate()
{
    static int Frames = 0;     // frames swapped in this window
    static Uint32 T0 = 0;      // ms since SDL start, when this window began
    static bool asked = false; // whether GL was asked after the first frame

    Frames++;
    Uint32 t = SDL_GetTicks();
    bool due = t - T0 > 4999; // unsigned difference: keeps its rhythm when the counter wraps
    if ((due || !asked) && glGetError() == GL_OUT_OF_MEMORY) {
        gl_out_of_memory = true;
        return;
    }
    asked = true;
    if (due) {
        float seconds = float((t - T0) / 1000.0);
        float fps = float(Frames) / seconds;
        // Not flushed: a rate line is not worth a write per report.
        std::cout << "Frames al secondo = " << fps << " FPS\n";
        char caption[64]; // %g is what the stream above writes for a float
        std::snprintf(caption, sizeof caption, "Drallen - FPS : %g", double(fps));
        SDL_WM_SetCaption(caption, "");
        T0 = t;
        Frames = 0;
    }
}
