// Text drawn by the bitmap font on a real Mesa context, read back as pixels:
// which cell each character samples, where its quad lands, what a null or
// empty text leaves alone, and how long text is cut.
#include <string>

#include "gfx/font.h"
#include "gl_fixture.h"
#include "test_sheet.h"

namespace {

// Draws a format held in a variable, as a caller with a computed format would.
void drawFormat(const BitmapFont& font, int x, int y, const char* format) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
  font.drawText(x, y, format);
#pragma GCC diagnostic pop
}

class FontDrawing : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    // One text unit is one pixel, with the origin at the bottom-left corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, static_cast<GLfloat>(width), 0, static_cast<GLfloat>(height), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    sheet = testsheet::makeSheet(testsheet::Kind::Coded);
    glColor4x(65536, 65536, 65536, 65536);
    beginText();
  }

  // The pixels of the text cell with lower-left corner (x, y) in text units.
  harness::Rect cell(int x, int y, int w = 15, int h = 15) const {
    return harness::Rect{x, height - y - h, w, h};
  }

  // Every pixel of the area has this colour.
  void expectFilled(const harness::Image& image, harness::Rect area, harness::Rgb colour,
                    const char* what) const {
    int wrong = 0;
    for (int y = area.y; y < area.y + area.height; ++y)
      for (int x = area.x; x < area.x + area.width; ++x)
        if (!testsheet::near565(image.at(x, y), colour)) ++wrong;
    EXPECT_EQ(wrong, 0) << what << ": pixels of " << area << " not " << colour;
  }

  GLuint sheet = 0;
};

TEST_F(FontDrawing, BeginAndEndSwitchTheTextState) {
  endText();
  glBlendFunc(GL_ZERO, GL_ZERO);
  beginText();
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  GLint source = 0, destination = 0;
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(destination, GL_ONE);

  endText();
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  glGetIntegerv(GL_BLEND_SRC, &source);
  glGetIntegerv(GL_BLEND_DST, &destination);
  EXPECT_EQ(source, GL_ONE);
  EXPECT_EQ(destination, GL_ONE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FontDrawing, NullFormatAndEmptyTextDrawNothingAndTouchNoState) {
  const BitmapFont font(sheet, 15, 15);
  GLuint other = 0;
  glGenTextures(1, &other);
  glBindTexture(GL_TEXTURE_2D, other);
  static const GLfixed vertexMark[12] = {};
  static const GLfixed texCoordMark[8] = {};
  glVertexPointer(3, GL_FIXED, 0, vertexMark);
  glTexCoordPointer(2, GL_FIXED, 0, texCoordMark);

  const char* noFormat = nullptr;
  const char* empty = "";
  drawFormat(font, 10, 10, noFormat);
  drawFormat(font, 10, 10, empty);
  font.drawText(10, 10, "%s", "");

  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), other);
  void* pointer = nullptr;
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, vertexMark);
  glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, texCoordMark);
  EXPECT_EQ(harness::countInk(readFrame(), harness::Rect{0, 0, width, height}, 0), 0);
  glDeleteTextures(1, &other);
}

TEST_F(FontDrawing, LetterAFillsOneCellFromColumn1Row2) {
  const BitmapFont font(sheet, 15, 15);
  font.drawText(10, 20, "A");
  const harness::Image image = readFrame();
  expectFilled(image, cell(10, 20), testsheet::cellColour(1, 2), "A");
  EXPECT_EQ(harness::countInk(image, harness::Rect{0, 0, width, height}, 0), 15 * 15);

  // What the call leaves behind: the font bound, the last glyph's coordinates.
  GLint bound = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), sheet);
  void* pointer = nullptr;
  glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
  EXPECT_EQ(pointer, glyphTable['A' - 32].st);
}

TEST_F(FontDrawing, CharactersFollowOneAdvanceApartAndTheScoreStartsWithABlankCell) {
  const BitmapFont font(sheet, 12, 20);
  font.drawText(30, 100, " %d", -407);  // " -407": blank, minus, 4, 0, 7
  const harness::Image image = readFrame();
  EXPECT_EQ(harness::countInk(image, cell(30, 100, 12, 20), 0), 0) << "the leading blank";
  const char digits[] = "-407";
  for (int i = 0; i < 4; ++i) {
    const int k = digits[i] - 32;
    expectFilled(image, cell(30 + 12 * (i + 1), 100, 12, 20), testsheet::cellColour(k % 16, k / 16),
                 "score character");
  }
  EXPECT_EQ(harness::countInk(image, harness::Rect{0, 0, width, height}, 0), 4 * 12 * 20);
}

TEST_F(FontDrawing, HighCodesUseTheLastRowsAndCodesWithoutGlyphsAreBlank) {
  const BitmapFont font(sheet, 15, 15);
  // 128 and 159 (the sheet's last cell), then a line break, 160 and 255.
  font.drawText(0, 0, "\x80\x9f\n\xa0\xff");
  const harness::Image image = readFrame();
  expectFilled(image, cell(0, 0), testsheet::cellColour(0, 6), "code 128");
  expectFilled(image, cell(15, 0), testsheet::cellColour(15, 7), "code 159");
  EXPECT_EQ(harness::countInk(image, harness::Rect{30, 0, width - 30, height}, 0), 0)
      << "characters without a glyph";
}

TEST_F(FontDrawing, TextLongerThanTheBufferIsCutAt255Characters) {
  const BitmapFont font(sheet, 1, 10);
  // 254 'A', then 'B' as the 255th character, then 'C' to 300 characters.
  std::string text(300, 'C');
  text.replace(0, 254, 254, 'A');
  text[254] = 'B';
  for (int pass = 0; pass < 2; ++pass) {
    glClear(GL_COLOR_BUFFER_BIT);
    if (pass == 0) {
      font.drawText(0, 0, "%s", text.c_str());
    } else {
      drawFormat(font, 0, 0, text.c_str());  // as the format itself
    }
    const harness::Image image = readFrame();
    EXPECT_EQ(harness::countInk(image, harness::Rect{0, height - 10, 255, 10}, 0), 255 * 10);
    EXPECT_EQ(harness::countInk(image, harness::Rect{255, 0, width - 255, height}, 0), 0)
        << "characters past the buffer were drawn";
    void* pointer = nullptr;
    glGetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &pointer);
    EXPECT_EQ(pointer, glyphTable['B' - 32].st) << "the last character drawn";
  }
}

TEST_F(FontDrawing, TextIsTheColourTimesTheSheetAddedToTheFrame) {
  const BitmapFont font(sheet, 15, 15);
  glClearColor(0.25f, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor4f(0.5f, 1, 0, 1);
  font.drawText(0, 0, "A");
  const harness::Image image = readFrame();
  const harness::Rgb texel = testsheet::cellColour(1, 2);
  const harness::Rgb expected{static_cast<std::uint8_t>(64 + texel.r / 2), texel.g, 0};
  expectFilled(image, cell(0, 0), expected, "tinted A over red");
  glClearColor(0, 0, 0, 1);
}

}  // namespace
