// The frame function and the game scene, with the scene's geometry: the
// quads of the ledges and the ball, and where playfield positions land in
// drawing units.
#pragma once

#include <GLES/gl.h>

#include "gfx/gles_app.h"

// 4-vertex triangle strips (x, y, z) and their shared texture coordinates (s, t).
extern const GLfloat ledgeQuad[12];
extern const GLfloat ballQuad[12];
extern const GLfloat quadTexCoords[8];

// A position (X, Y) in the quad plane, in drawing units: four playfield units to one.
struct DrawPosition {
  GLfloat x;
  GLfloat y;
};

// Where ledge (x, y) is drawn with the view scrolled to `scroll`: whole
// drawing units, the divisions truncating toward zero.
DrawPosition ledgeDrawPosition(int x, int y, int scroll);
// Where the ball (x, y) is drawn: an exact quarter sideways, whole units up and down.
DrawPosition ballDrawPosition(int x, int y, int scroll);

void renderFrame(GlesApp& app);
void drawGameScene();
