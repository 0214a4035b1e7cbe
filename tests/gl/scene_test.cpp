// The frame and the game scene drawn by this process into a real context:
// light adds (nothing hides anything), pointer-down frames, other screens.
#include <stdlib.h>

#include <new>

#include "game/frame.h"
#include "game/game.h"
#include "game/playfield.h"
#include "game/playfield_check.h"
#include "game/screens.h"
#include "game/tilt.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "gl_fixture.h"

namespace {

// Draws the game scene and whole frames into the fixture's GL context, then checks pixels,
// playfield values or the number of buffer swaps. SetUp loads the textures before building the
// font from them, fills the playfield and selects a running game, because the drawing code reads
// all of this from globals. Each test then changes the globals it needs, and TearDown returns the
// screen and play state to a running title.
class SceneDrawing : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    loadTextures();
    if (!textFont) textFont = new (std::nothrow) BitmapFont(TextureSet[2], 15, 15);
    ASSERT_NE(textFont, nullptr);
    fillPlayfield();
    GameScreen = Game;
    PlayState = Running;
  }
  void TearDown() override {
    GameScreen = Title;
    PlayState = Running;
    GlTest::TearDown();
  }

  harness::Image drawn(void (*draw)()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    return readFrame();
  }
};

TEST_F(SceneDrawing, PausedFrameIsThePauseTextsPlusTheFrozenSceneAddedOver) {
  // A ledge right across "PAUSE", so that text and ledge overlap.
  ledgeX[3] = 296;
  ledgeY[3] = 332;
  harness::Image texts = drawn(drawPauseScreen);
  PlayState = 3;  // neither running nor paused: the scene alone, no step
  harness::Image scene = drawn(drawGameScene);
  PlayState = Paused;
  // Taken after the scene-only drawing, so the two checks below cover the paused drawing alone.
  PlayfieldSnapshot before = capturePlayfield();
  harness::Image both = drawn(drawGameScene);
  // A paused frame takes no step.
  EXPECT_EQ(ballY, before.ballY);
  EXPECT_EQ(ledgeY[0], before.ledgeY[0]);

  int overlap = 0, wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      harness::Rgb a = texts.at(x, y), b = scene.at(x, y), c = both.at(x, y);
      // Light adds and saturates: 200 over 100 is expected to read 255, not 300.
      auto sum = [](int p, int q) { return std::min(255, p + q); };
      // Counts pixels lit by both text (red) and scene (blue). Without such pixels, a scene that
      // hid the texts would still match the sum.
      if (a.r > 40 && b.b > 40) ++overlap;
      if (std::abs(c.r - sum(a.r, b.r)) > 9 || std::abs(c.g - sum(a.g, b.g)) > 9 ||
          std::abs(c.b - sum(a.b, b.b)) > 9)
        ++wrong;
    }
  }
  EXPECT_GT(overlap, 50) << "the ledge should cross the pause text";
  EXPECT_EQ(wrong, 0) << "the paused frame is not the sum of its texts and its scene";
}

TEST_F(SceneDrawing, ARunningFrameStepsOnce) {
  PlayfieldSnapshot before = capturePlayfield();
  drawn(drawGameScene);
  EXPECT_NE(ballY, before.ballY);
  EXPECT_EQ(ballY, 132);
  EXPECT_EQ(ballSpeedY, 37);
}

TEST_F(SceneDrawing, PointerDownFramesReadTheTiltButDrawAndPresentNothing) {
  harness::TempDir dir;
  ASSERT_TRUE(harness::writeTextFile(dir.file("tilt"), "30\n"));
  setenv("KWOMP_TILT_SOURCE", ("file:" + dir.file("tilt")).c_str(), 1);
  ASSERT_TRUE(tiltSensor.opened || openTiltSensor());

  // The green fill is a marker: it must still be there at (10, 10) after the pointer-down frame.
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  initGlState();
  // Starting from zero, the drift of -1 below can only come from the tilt being read during the
  // frame.
  ballDriftX = 0;
  PlayfieldSnapshot before = capturePlayfield();
  gles.pointerDown = true;
  int swaps = gltest::swapCount;
  renderFrame(gles);
  EXPECT_EQ(gltest::swapCount, swaps);
  EXPECT_EQ(ballDriftX, -1.0f);
  EXPECT_EQ(ballY, before.ballY);
  EXPECT_EQ(readFrame().at(10, 10), (harness::Rgb{0, 255, 0})) << "the frame was cleared";

  gles.pointerDown = false;
  GameScreen = 5;  // no such screen: a black frame is presented
  renderFrame(gles);
  // Counted from before the pointer-down frame, so the two frames together present once.
  EXPECT_EQ(gltest::swapCount, swaps + 1);
  EXPECT_EQ(ballY, before.ballY);
}

}  // namespace
