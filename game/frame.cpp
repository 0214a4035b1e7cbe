// The frame function and the game scene: the one place that produces a picture.
#include "game/frame.h"

#include <EGL/egl.h>
#include <GLES/gl.h>

#include "game/game.h"
#include "game/playfield.h"
#include "game/screens.h"
#include "game/tilt.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/textures.h"

// Triangle strip order: lower left, upper left, lower right, upper right, matched by
// quadTexCoords. The origin is the middle of the right edge, so a draw position names that point.
const GLfloat ledgeQuad[12] = {-25, -5, 0, -25, 5, 0, 0, -5, 0, 0, 5, 0};
const GLfloat ballQuad[12] = {-10, -5, 0, -10, 5, 0, 0, -5, 0, 0, 5, 0};
const GLfloat quadTexCoords[8] = {0, 0, 0, 1, 1, 0, 1, 1};

namespace {

constexpr GLfloat quadDepth = -6.0f;
constexpr GLfloat scoreScale = 0.6f;

// Draws one 4-vertex quad of the current vertex array at (X, Y) of the quad plane.
void drawQuadAt(const DrawPosition& at) {
  // The zero z scale is applied after the translation, so z becomes 0 * (0 - 6) = 0 and quadDepth
  // does not move the quad.
  glScalef(1.0f, 1.0f, 0.0f);
  glTranslatef(at.x, at.y, quadDepth);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace

// Integer division moves ledges in whole units: x = 100, y = 40, scroll = 0 gives (-39, 78). A
// larger scroll moves them up.
DrawPosition ledgeDrawPosition(int x, int y, int scroll) {
  return DrawPosition{static_cast<GLfloat>(x / 4 - 64), static_cast<GLfloat>(88 - (y - scroll) / 4)};
}

// Here x keeps quarter units (33 gives -63.75), while y is truncated; y = 40 at scroll 0 gives 78,
// level with a ledge of the same y.
DrawPosition ballDrawPosition(int x, int y, int scroll) {
  return DrawPosition{static_cast<GLfloat>(x - 32) * 0.25f - 64.0f,
                      static_cast<GLfloat>((scroll - y - 32) / 4 + 96)};
}

void renderFrame(GlesApp& gles) {
  readTilt();
  // Returning before the clear and swap leaves the last picture up and also stops the playfield,
  // which steps only while drawing.
  if (gles.pointerDown) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (GameScreen == Title)
    drawTitleScreen();
  else if (GameScreen == Game)
    drawGameScene();
  eglSwapBuffers(gles.display, gles.surface);
}

void drawGameScene() {
  if (PlayState == Running) stepPlayfield();
  if (PlayState == Paused) drawPauseScreen();

  glEnable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  glVertexPointer(3, GL_FLOAT, 0, ballQuad);
  glTexCoordPointer(2, GL_FLOAT, 0, quadTexCoords);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  setOpaqueWhite();
  // Result is source + destination * source alpha: alpha 0 replaces the background, black with
  // alpha 1 keeps it.
  glBlendFunc(GL_ONE, GL_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, TextureSet[0]);

  for (int i = 0; i < ledgeCount; ++i) {
    DrawPosition at = ledgeDrawPosition(ledgeX[i], ledgeY[i], scrollY);
    // drawQuadAt multiplies the current matrix, so without this pair each ledge's offset would add
    // to the next.
    glPushMatrix();
    glVertexPointer(3, GL_FLOAT, 0, ledgeQuad);
    glBlendFunc(GL_ONE, GL_SRC_ALPHA);
    drawQuadAt(at);
    glPopMatrix();
  }

  DrawPosition ball = ballDrawPosition(ballX, ballY, scrollY);
  glPushMatrix();
  glVertexPointer(3, GL_FLOAT, 0, ballQuad);
  glBindTexture(GL_TEXTURE_2D, TextureSet[1]);
  glBlendFunc(GL_ONE, GL_SRC_ALPHA);
  drawQuadAt(ball);
  glPopMatrix();

  glPushMatrix();
  setOpaqueWhite();
  applyTextTransform(scoreScale);
  beginText();
  // Without a font only the number is skipped; the matrix is still popped.
  if (textFont) textFont->drawText(0, 0, " %d", score);
  glPopMatrix();

  glFlush();
}
