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
#include "gfx/gl_state.h"
#include "gfx/textures.h"

// Produces one picture per call: the tilt is read, state is set up, the current screen is drawn
// and the buffers are swapped. In the game scene a running playfield advances one step before it
// is drawn, so game speed follows the frame rate. Positions are converted to drawing units
// relative to the scroll height.
const GLfloat ledgeQuad[12] = {-25, -5, 0, -25, 5, 0, 0, -5, 0, 0, 5, 0};
const GLfloat ballQuad[12] = {-10, -5, 0, -10, 5, 0, 0, -5, 0, 0, 5, 0};
const GLfloat quadTexCoords[8] = {0, 0, 0, 1, 1, 0, 1, 1};

namespace {

constexpr GLfloat quadDepth = -6.0f;
constexpr GLfloat scoreScale = 0.6f;

// Draws one 4-vertex quad of the current vertex array at (X, Y) of the quad plane.
void drawQuadAt(const DrawPosition& at) {
  // The scale acts after the translation, so z collapses to 0 whatever quadDepth is.
  glScalef(1.0f, 1.0f, 0.0f);
  glTranslatef(at.x, at.y, quadDepth);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace

DrawPosition ledgeDrawPosition(int x, int y, int scroll) {
  return DrawPosition{static_cast<GLfloat>(x / 4 - 64), static_cast<GLfloat>(88 - (y - scroll) / 4)};
}

// At or above the scroll height, ball and ledge of equal height get the same Y: 30 above gives -62
// / 4 + 96 = 81, and 88 - 30 / 4 = 81.
DrawPosition ballDrawPosition(int x, int y, int scroll) {
  return DrawPosition{static_cast<GLfloat>(x - 32) * 0.25f - 64.0f,
                      static_cast<GLfloat>((scroll - y - 32) / 4 + 96)};
}

void renderFrame(GlesApp& gles) {
  readTilt();
  // While the pointer is down nothing is drawn or swapped, and the playfield stands still too.
  if (gles.pointerDown) return;
  beginFrameState();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  if (GameScreen == Title)
    drawTitleScreen();
  else if (GameScreen == Game)
    drawGameScene();
  endFrameState();
  eglSwapBuffers(gles.display, gles.surface);
}

void drawGameScene() {
  if (PlayState == Running) stepPlayfield();
  if (PlayState == Paused) drawPauseScreen();

  setCapability(GL_TEXTURE_2D, true);
  setCapability(GL_BLEND, true);
  setVertexArray(3, GL_FLOAT, ballQuad);
  setTexCoordArray(2, GL_FLOAT, quadTexCoords);
  setClientArray(GL_VERTEX_ARRAY, true);
  setClientArray(GL_TEXTURE_COORD_ARRAY, true);
  setOpaqueWhite();
  // Source plus destination times source alpha: texels with alpha 0 replace the background, alpha
  // 1 adds to it.
  setBlendFunc(GL_ONE, GL_SRC_ALPHA);
  bindTexture2D(TextureSet[0]);

  for (int i = 0; i < ledgeCount; ++i) {
    DrawPosition at = ledgeDrawPosition(ledgeX[i], ledgeY[i], scrollY);
    // Keeps one ledge's translation from carrying into the next.
    glPushMatrix();
    setVertexArray(3, GL_FLOAT, ledgeQuad);
    setBlendFunc(GL_ONE, GL_SRC_ALPHA);
    drawQuadAt(at);
    glPopMatrix();
  }

  DrawPosition ball = ballDrawPosition(ballX, ballY, scrollY);
  glPushMatrix();
  setVertexArray(3, GL_FLOAT, ballQuad);
  bindTexture2D(TextureSet[1]);
  setBlendFunc(GL_ONE, GL_SRC_ALPHA);
  drawQuadAt(ball);
  glPopMatrix();

  glPushMatrix();
  setOpaqueWhite();
  applyTextTransform(scoreScale);
  beginText();
  if (textFont) textFont->drawText(0, 0, " %d", score);
  glPopMatrix();

  glFlush();
}
