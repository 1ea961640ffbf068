// SPDX-License-Identifier: MIT
// GLU's immediate mode on the page, gathered: a sphere's strips and fans reach WebGL as one draw.
// GLU's quad.c is built with this header first (DRALLEN_GATHER_GLU), so that its calls come here.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#ifdef __cplusplus
extern "C" {
#endif
void gather_begin(GLenum mode);
void gather_end(void);
void gather_normal3f(GLfloat x, GLfloat y, GLfloat z);
void gather_vertex3f(GLfloat x, GLfloat y, GLfloat z);
// GLU's own sphere, which the gathering gluSphere wraps.
void glu_sphere_one_by_one(GLUquadric *quadric, GLdouble radius, GLint slices, GLint stacks);
#ifdef __cplusplus
}
#endif

#ifdef DRALLEN_GATHER_GLU
#define glBegin gather_begin
#define glEnd gather_end
#define glNormal3f gather_normal3f
#define glVertex3f gather_vertex3f
#define gluSphere glu_sphere_one_by_one
#endif

#ifdef __cplusplus
// What the gathering holds: room for a sphere of the field in any style, drawn in one go.
constexpr int gather_capacity = 4096; // vertices
#endif
