// SPDX-License-Identifier: MIT
// GLU's strips, fans and line strips gathered into plain triangles, lines or points and drawn
// from one array: the browser's GL emulation makes an upload and a draw of every glBegin/glEnd,
// and a sphere has dozens of them with nothing changing in between.
#include "web_batch.h"

struct Corner {
    GLfloat normal[3];
    GLfloat place[3];
};

static Corner gathered[gather_capacity];    // the batch, as WebGL will draw it
static int gathered_count = 0;              // vertices in it
static GLenum gathered_kind = GL_TRIANGLES; // GL_TRIANGLES, GL_LINES or GL_POINTS
static bool in_sphere = false;              // true while GLU draws a sphere: no state changes there
static GLenum mode = GL_POINTS;             // of the primitive being given
static int given = 0;                       // its vertices so far
static Corner first, before_last, last;     // of it: what strips, fans and loops are made of
static GLfloat current_normal[3] = {0, 0, 1}; // GL's, given to a vertex that comes without one
static bool arrays_on = false;                // the client arrays, pointing at the batch

static void draw_gathered()
{
    if (gathered_count == 0)
        return;
    // One array of interleaved corners: the emulation's fast path, one upload. The arrays stay
    // on: nothing else draws from the emulation's immediate mode, and turning them off and on
    // would make it change its shader program twice a draw.
    if (!arrays_on) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glNormalPointer(GL_FLOAT, sizeof(Corner), gathered[0].normal);
        glVertexPointer(3, GL_FLOAT, sizeof(Corner), gathered[0].place);
        arrays_on = true;
    }
    glDrawArrays(gathered_kind, 0, gathered_count);
    gathered_count = 0;
}

// Whole triangles or lines only: the batch is drawn first where this one would not fit.
static void put(GLenum kind, const Corner &a, const Corner *b = nullptr, const Corner *c = nullptr)
{
    const int corners = c ? 3 : b ? 2 : 1;
    if (kind != gathered_kind || gathered_count + corners > gather_capacity)
        draw_gathered();
    gathered_kind = kind;
    gathered[gathered_count++] = a;
    if (b)
        gathered[gathered_count++] = *b;
    if (c)
        gathered[gathered_count++] = *c;
}

extern "C" void gather_begin(GLenum primitive)
{
    mode = primitive;
    given = 0;
}

extern "C" void gather_normal3f(GLfloat x, GLfloat y, GLfloat z)
{
    current_normal[0] = x;
    current_normal[1] = y;
    current_normal[2] = z;
}

// Each vertex as the primitive's rule makes it a corner of triangles or lines, in GL's order.
extern "C" void gather_vertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    const Corner v = {{current_normal[0], current_normal[1], current_normal[2]}, {x, y, z}};
    const int n = given++;
    switch (mode) {
    case GL_POINTS:
        put(GL_POINTS, v);
        break;
    case GL_LINES:
        if (n % 2 == 1)
            put(GL_LINES, last, &v);
        break;
    case GL_LINE_STRIP:
    case GL_LINE_LOOP:
        if (n > 0)
            put(GL_LINES, last, &v);
        break;
    case GL_TRIANGLES:
        if (n % 3 == 2)
            put(GL_TRIANGLES, before_last, &last, &v);
        break;
    case GL_TRIANGLE_STRIP:
    case GL_QUAD_STRIP: // a quad strip's vertices, in their order, are a triangle strip's
        if (n >= 2) {
            if (n % 2 == 0)
                put(GL_TRIANGLES, before_last, &last, &v);
            else
                put(GL_TRIANGLES, last, &before_last, &v);
        }
        break;
    case GL_QUADS:
        if (n % 4 == 2)
            put(GL_TRIANGLES, before_last, &last, &v);
        else if (n % 4 == 3)
            put(GL_TRIANGLES, first, &last, &v);
        break;
    default: // GL_TRIANGLE_FAN, GL_POLYGON
        if (n >= 2)
            put(GL_TRIANGLES, first, &last, &v);
        break;
    }
    if (n == 0 || (mode == GL_QUADS && n % 4 == 0))
        first = v;
    before_last = last;
    last = v;
}

extern "C" void gather_end(void)
{
    if (mode == GL_LINE_LOOP && given > 2)
        put(GL_LINES, last, &first);
    given = 0;
    if (!in_sphere)
        draw_gathered();
}

// GLU's sphere changes no state between its primitives: all of them go out together.
extern "C" void GLAPIENTRY gluSphere(GLUquadric *quadric, GLdouble radius, GLint slices,
                                     GLint stacks)
{
    in_sphere = true;
    glu_sphere_one_by_one(quadric, radius, slices, stacks);
    in_sphere = false;
    draw_gathered();
}
