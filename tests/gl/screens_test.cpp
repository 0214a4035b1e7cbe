// The title and pause screens on a real Mesa context through the camera and
// projection of a 480 x 640 window: where every text lands, in which colour,
// and how the title animation's phase moves.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/frame.h"
#include "game/game.h"
#include "game/screens.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "gl_fixture.h"
#include "screen_layout.h"
#include "test_sheet.h"

namespace {

// Draws the title and pause screens from the game's globals and compares the pixels with
// rectangles and shades worked out separately in the layout namespace. SetUp puts a font with
// solid white cells in place of the game's, so each text becomes flat blocks of its drawing colour
// that can be checked pixel by pixel. A derived fixture switches that font to the game's own
// sheet, where glyph shapes leave only ink and colour ratios to check. Other tests follow
// titlePhase from frame to frame, and TearDown puts the saved globals back.
class ScreenDrawing : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before any GL call is made.
    if (HasFatalFailure()) return;
    // The layout rectangles are worked out for exactly this window size.
    ASSERT_EQ(width, layout::screenWidth);
    ASSERT_EQ(height, layout::screenHeight);
    sheet = testsheet::makeSheet(testsheet::Kind::Solid);
    font = new BitmapFont(sheet, 15, 15);
    savedFont = textFont;
    textFont = font;
    savedPhase = titlePhase;
    savedBest = bestScore;
    glClear(GL_COLOR_BUFFER_BIT);
  }

  void TearDown() override {
    // The global goes back before the delete below, so it is not left pointing at a freed font.
    textFont = savedFont;
    titlePhase = savedPhase;
    bestScore = savedBest;
    GameScreen = Title;
    PlayState = Running;
    delete font;
    GlTest::TearDown();
  }

  static std::vector<GLfloat> modelView() {
    std::vector<GLfloat> m(16);
    readMatrix(GL_MODELVIEW, m.data());
    return m;
  }

  // Every pixel of the area has the colour (solid cells show it unchanged).
  static int pixelsNotOfColour(const harness::Image& image, harness::Rect area, harness::Rgb colour) {
    int wrong = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
      for (int x = area.x; x < area.x + area.width; ++x)
        if (!testsheet::near565(image.at(x, y), colour)) ++wrong;
    return wrong;
  }

  // The text's cells, 2 pixels in from their edges, filled with the colour.
  static void expectText(const harness::Image& image, const layout::EyeRect& text, harness::Rgb colour,
                         const std::string& what) {
    // The rectangle is rounded outwards, so its border pixels may be only partly covered. PAUSE
    // starts at column 169.5: the rectangle begins at 169 and the checked part at 171.
    const harness::Rect inner = layout::innerRect(text, 2);
    EXPECT_EQ(pixelsNotOfColour(image, inner, colour), 0) << what << ": " << inner << " not " << colour;
  }

  GLuint sheet = 0;
  // Owned by the fixture; textFont only borrows it, so a test may set textFont to null without
  // leaking the font.
  BitmapFont* font = nullptr;
  BitmapFont* savedFont = nullptr;
  float savedPhase = 0;
  int savedBest = 0;
};

TEST_F(ScreenDrawing, FirstTitleFrameTextsLandInTheirRectanglesInTheirColours) {
  titlePhase = 0.0f;
  const std::vector<GLfloat> before = modelView();
  drawTitleScreen();
  EXPECT_EQ(modelView(), before) << "the model-view matrix is restored";
  const harness::Image image = readFrame();

  // Slack 2 forgives rounding at the edges of the texts; threshold 0 counts every pixel outside
  // them that is not pure black.
  EXPECT_EQ(layout::inkOutside(image, layout::titleRects(2), 0), 0) << "ink outside the title's texts";
  expectText(image, layout::titleCredit, {255, 255, 255}, "credit line");
  for (int i = 0; i < 10; ++i) {
    // Red stays full; green and blue follow s, clamped at 0.
    const double s = std::max(0.0, layout::firstFrameShade(i));
    // Copy 2 has sin(0.25) = 0.247, which gives level 63. The right column's sines are zero or
    // negative here, so its copies are pure red.
    const auto level = static_cast<std::uint8_t>(std::lround(255 * s));
    expectText(image, layout::titleCopy(i), {255, level, level}, "copy " + std::to_string(i + 1));
  }
  // This is the exact value of 0.051f. The float is widened to double for the comparison, so a
  // plain 0.051 would not be equal.
  EXPECT_EQ(titlePhase, 0.050999999046325684);
}

TEST_F(ScreenDrawing, TitleColoursFollowThePhaseInBothColumns) {
  // At this phase all ten sines are positive, so the right column's shades show too, unlike at
  // phase 0: the last left copy gets sin(2.3), level 190, and the last right one sin(0.3), level
  // 75.
  titlePhase = 1.3f;
  drawTitleScreen();
  const harness::Image image = readFrame();
  for (int i = 0; i < 10; ++i) {
    const double offset = 0.25 * (i % 5) * (i < 5 ? 1 : -1);
    const double s = std::max(0.0, std::sin(static_cast<double>(1.3f) + offset));
    const auto level = static_cast<std::uint8_t>(std::lround(255 * s));
    const harness::Rect inner = layout::innerRect(layout::titleCopy(i), 2);
    EXPECT_EQ(pixelsNotOfColour(image, inner, {255, level, level}), 0) << "copy " << i + 1;
  }
}

TEST_F(ScreenDrawing, PauseScreenTextsLandInTheirRectanglesInWhite) {
  struct Case {
    int best;
    int digits;
  };
  // A best score of 0 still prints one digit; the digit count sets the width of the score's
  // rectangle.
  for (const Case& c : {Case{0, 1}, Case{12345, 5}}) {
    SCOPED_TRACE("best score " + std::to_string(c.best));
    bestScore = c.best;
    titlePhase = 2.0f;
    // Wipes the previous case's texts, so that the ink check sees this drawing only.
    glClear(GL_COLOR_BUFFER_BIT);
    const std::vector<GLfloat> before = modelView();
    drawPauseScreen();
    EXPECT_EQ(modelView(), before) << "the model-view matrix is restored";
    EXPECT_EQ(titlePhase, 2.0f) << "the pause screen leaves the title's phase";
    const harness::Image image = readFrame();

    EXPECT_EQ(layout::inkOutside(image, layout::pauseRects(c.digits, 2), 0), 0)
        << "ink outside the pause screen's texts";
    const harness::Rgb white{255, 255, 255};
    expectText(image, layout::pauseCredit, white, "credit line");
    expectText(image, layout::pauseWord, white, "PAUSE");
    expectText(image, layout::exitWord, white, "EXIT");
    expectText(image, layout::resumeWord, white, "RESUME");
    // The score's cells reach below the window: only their visible part counts.
    const harness::Rect score = layout::screenRect(layout::bestScoreText(c.digits), 0);
    // Inset by 2 at the top and sides but not at the bottom, where the window cuts the cells off.
    // The score's rectangle starts at row 613, so rows 615 to 639 are checked.
    const harness::Rect visible{score.x + 2, score.y + 2, score.width - 4, height - score.y - 2};
    EXPECT_EQ(pixelsNotOfColour(image, visible, white), 0) << "best score in " << visible;
  }
}

// The program's own font sheet, loaded as the game loads it.
class ScreenDrawingWithTheFontSheet : public ScreenDrawing {
 protected:
  void SetUp() override {
    ScreenDrawing::SetUp();
    if (HasFatalFailure()) return;
    loadTextures();
    // Needs both earlier steps: the base SetUp makes the font, and loadTextures fills TextureSet.
    // Replacing the texture keeps the same font object behind textFont.
    font->texture = TextureSet[2];
  }

  // Over the pixels of the area with red of at least 128: the largest red and
  // the mean ratios of green and of blue to red.
  struct Tint {
    int samples = 0;
    int maxRed = 0;
    double green = 0;
    double blue = 0;
  };
  static Tint tintOf(const harness::Image& image, harness::Rect area) {
    Tint tint;
    for (int y = area.y; y < area.y + area.height; ++y) {
      for (int x = area.x; x < area.x + area.width; ++x) {
        const harness::Rgb c = image.at(x, y);
        // Updated before dim pixels are skipped, so a text drawn too dark still reports its red.
        tint.maxRed = std::max(tint.maxRed, int{c.r});
        // Skips the black background, which would divide by zero, and dim glyph edges, where
        // rounding in the frame buffer distorts the ratios.
        if (c.r < 128) continue;
        ++tint.samples;
        // Filtering against black scales all channels alike, so the ratio keeps the shade even on
        // a soft edge: (200, 50, 50) and (160, 40, 40) both give 0.25.
        tint.green += c.g / static_cast<double>(c.r);
        tint.blue += c.b / static_cast<double>(c.r);
      }
    }
    // With no samples the ratios stay 0, so callers check the sample count as well.
    if (tint.samples > 0) {
      tint.green /= tint.samples;
      tint.blue /= tint.samples;
    }
    return tint;
  }
};

TEST_F(ScreenDrawingWithTheFontSheet, TitleInkStaysInItsTextsAndEveryCopyShowsItsShade) {
  titlePhase = 0.0f;
  drawTitleScreen();
  const harness::Image image = readFrame();
  EXPECT_EQ(layout::inkOutside(image, layout::titleRects(2), 0), 0) << "ink outside the title's texts";
  EXPECT_GT(harness::countInk(image, layout::screenRect(layout::titleCredit, 0)), 100) << "credit line";
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("copy " + std::to_string(i + 1));
    const Tint tint = tintOf(image, layout::screenRect(layout::titleCopy(i), 0));
    ASSERT_GT(tint.samples, 20) << "no ink";
    EXPECT_GE(tint.maxRed, 230) << "red is not full";
    const double s = std::max(0.0, layout::firstFrameShade(i));
    EXPECT_NEAR(tint.green, s, 0.05);
    EXPECT_NEAR(tint.blue, s, 0.05);
  }
}

TEST_F(ScreenDrawingWithTheFontSheet, PauseInkStaysInItsTextsAndIsWhite) {
  bestScore = 907;
  drawPauseScreen();
  const harness::Image image = readFrame();
  EXPECT_EQ(layout::inkOutside(image, layout::pauseRects(3, 2), 0), 0)
      << "ink outside the pause screen's texts";
  // The rectangles have no slack here, and the score's is already clipped to the window.
  for (const harness::Rect& area : layout::pauseRects(3, 0)) {
    const Tint tint = tintOf(image, area);
    EXPECT_GT(tint.samples, 20) << "no ink in " << area;
    EXPECT_GE(tint.maxRed, 230) << area;
    EXPECT_NEAR(tint.green, 1.0, 0.05) << area;
    EXPECT_NEAR(tint.blue, 1.0, 0.05) << area;
  }
}

TEST_F(ScreenDrawing, TitlePhaseAccumulatesInSinglePrecision) {
  titlePhase = 0.0f;
  float expected = 0.0f;
  constexpr int frames = 400;
  for (int i = 0; i < frames; ++i) {
    drawTitleScreen();
    // Repeats the additions in the same precision, so the sums can be compared exactly. They reach
    // about 20.4, more than three full turns of the sine, so a phase wrapped at 2π would fail.
    expected += 0.051f;
  }
  EXPECT_EQ(titlePhase, expected);
  // The single-precision sum drifts away from the product worked out in double.
  EXPECT_NE(static_cast<double>(titlePhase), static_cast<double>(static_cast<float>(frames * 0.051)));
}

TEST_F(ScreenDrawing, TitlePhaseStandsStillWhileTheGameScreenIsShown) {
  titlePhase = 0.5f;
  GameScreen = Game;
  // Pausing and resuming are both covered, as a paused game also draws texts with this font.
  for (int state : {Running, Paused, Running}) {
    PlayState = state;
    for (int i = 0; i < 5; ++i) renderFrame(gles);
  }
  EXPECT_EQ(titlePhase, 0.5f);
  GameScreen = Title;
  PlayState = Running;
  renderFrame(gles);
  EXPECT_EQ(titlePhase, 0.5f + 0.051f);
}

TEST_F(ScreenDrawing, WithoutAFontTheScreensDrawNothing) {
  textFont = nullptr;
  drawTitleScreen();
  drawPauseScreen();
  // Threshold 0 over the whole window: a single pixel that is not black would count.
  EXPECT_EQ(harness::countInk(readFrame(), harness::Rect{0, 0, width, height}, 0), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
