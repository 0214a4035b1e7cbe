// loadTextures on a real Mesa context: the three textures, their parameters,
// their texels (drawn pixel for pixel and read back) and which way up they lie.
#include <string>
#include <vector>

#include "gfx/textures.h"
#include "gl_fixture.h"
#include "platform/bitmap.h"
#include "platform/win_base.h"

namespace {

class TextureLoading : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    loadTextures();
    loadError = glGetError();
    boundAfterLoading = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundAfterLoading);

    // One unit per pixel from the bottom-left corner; texels replace colour.
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, static_cast<GLfloat>(width), 0, static_cast<GLfloat>(height), -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DITHER);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }

  // Draws texture region s0..s1, t0..t1 as a w x h pixel quad at the
  // bottom-left corner and reads it back: RGBA rows from the bottom.
  std::vector<GLubyte> drawAndRead(GLuint texture, GLfloat s0, GLfloat t0, GLfloat s1, GLfloat t1, int w,
                                   int h) {
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, texture);
    const GLfloat fw = static_cast<GLfloat>(w), fh = static_cast<GLfloat>(h);
    const GLfloat vertices[] = {0, 0, fw, 0, fw, fh, 0, fh};
    const GLfloat texCoords[] = {s0, t0, s1, t0, s1, t1, s0, t1};
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    std::vector<GLubyte> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

  static BitmapPixels bitmap(int entry) {
    BitmapPixels pixels;
    EXPECT_TRUE(LoadBitmapPixels(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(textureResourceIds[entry]), &pixels));
    return pixels;
  }

  // Whether the frame's pixel equals the texel that 5-6-5 truncation makes of
  // the copy's pixel: the top 5, 6 and 5 bits of each channel.
  static bool sameAs565(const GLubyte* rgba, const BYTE* bgr) {
    GLushort texel = rgb565(bgr[0], bgr[1], bgr[2]);
    return (rgba[0] >> 3) == (texel >> 11) && (rgba[1] >> 2) == ((texel >> 5) & 0x3F) &&
           (rgba[2] >> 3) == (texel & 0x1F);
  }

  GLenum loadError = GL_NO_ERROR;
  GLint boundAfterLoading = 0;
};

TEST_F(TextureLoading, MakesThreeTexturesWithTheirParametersAndLeavesTheFontBound) {
  EXPECT_EQ(loadError, static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(boundAfterLoading, static_cast<GLint>(TextureSet[2]));
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  EXPECT_NE(TextureSet[0], TextureSet[1]);
  EXPECT_NE(TextureSet[1], TextureSet[2]);
  EXPECT_NE(TextureSet[0], TextureSet[2]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("texture " + std::to_string(i));
    ASSERT_TRUE(glIsTexture(TextureSet[i]));
    glBindTexture(GL_TEXTURE_2D, TextureSet[i]);
    struct Parameter {
      GLenum name;
      GLint value;
    };
    for (Parameter p : {Parameter{GL_TEXTURE_MAG_FILTER, GL_LINEAR}, Parameter{GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                        Parameter{GL_TEXTURE_WRAP_S, GL_REPEAT}, Parameter{GL_TEXTURE_WRAP_T, GL_REPEAT},
                        Parameter{GL_GENERATE_MIPMAP, GL_TRUE}}) {
      GLint value = -1;
      glGetTexParameteriv(GL_TEXTURE_2D, p.name, &value);
      EXPECT_EQ(value, p.value) << "parameter 0x" << std::hex << p.name;
    }
  }
}

TEST_F(TextureLoading, EachTextureDrawnPixelForPixelIsItsBitmapAfter565Truncation) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE("texture " + std::to_string(i));
    BitmapPixels expected = bitmap(i);
    ASSERT_FALSE(expected.bgr.empty());
    std::vector<GLubyte> frame = drawAndRead(TextureSet[i], 0, 0, 1, 1, expected.width, expected.height);
    int wrong = 0, inked = 0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(expected.width) * expected.height; ++p) {
      const BYTE* bgr = &expected.bgr[p * 3];
      inked += bgr[0] >= 8 || bgr[1] >= 4 || bgr[2] >= 8;
      if (!sameAs565(&frame[p * 4], bgr) && wrong++ < 5)
        ADD_FAILURE() << "pixel " << p % expected.width << "," << p / expected.width << " (from the bottom)";
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 100);  // the comparison saw a picture, not a black square
  }
}

TEST_F(TextureLoading, FontTextureHasTheTopLeftCellAtSZeroTOneAndTheBottomRowAtTZero) {
  BitmapPixels sheet = bitmap(2);
  ASSERT_EQ(sheet.width, 256);
  ASSERT_EQ(sheet.height, 128);

  // Just above s = 0 and just below t = 1: the blank cell of the space.
  std::vector<GLubyte> space = drawAndRead(TextureSet[2], 0, 7.0f / 8, 1.0f / 16, 1, 16, 16);
  int lit = 0;
  for (std::size_t p = 0; p < 16 * 16; ++p) lit += space[p * 4] || space[p * 4 + 1] || space[p * 4 + 2];
  EXPECT_EQ(lit, 0);

  // The cell that the glyph table gives "A" (s 4096 to 8192, t 40960 to
  // 49152 in 16.16) holds the picture's "A" cell, the right way up.
  std::vector<GLubyte> a = drawAndRead(TextureSet[2], 4096 / 65536.0f, 40960 / 65536.0f, 8192 / 65536.0f,
                                       49152 / 65536.0f, 16, 16);
  int wrong = 0, ink = 0;
  for (int r = 0; r < 16; ++r)
    for (int x = 0; x < 16; ++x) {
      // Cell column 1, cell row 2 from the top: picture rows 80 to 95 from the bottom.
      const BYTE* bgr = &sheet.bgr[(static_cast<std::size_t>(80 + r) * 256 + 16 + x) * 3];
      ink += bgr[0] >= 128;
      wrong += !sameAs565(&a[(static_cast<std::size_t>(r) * 16 + x) * 4], bgr);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(ink, 10);

  // Just above t = 0: the picture's bottom row, black like the last row of
  // every cell; one texel higher the row with the descenders of the last
  // cells, which differs from the second row from the top.
  for (int row = 0; row < 2; ++row) {
    SCOPED_TRACE("picture row " + std::to_string(row) + " from the bottom");
    const GLfloat t = (static_cast<GLfloat>(row) + 0.5f) / 128;
    std::vector<GLubyte> drawn = drawAndRead(TextureSet[2], 0, t, 1, t, 256, 1);
    int rowWrong = 0, rowInk = 0, sameAsMirrored = 0;
    for (int x = 0; x < 256; ++x) {
      const std::size_t column = static_cast<std::size_t>(x);
      const BYTE* bgr = &sheet.bgr[(static_cast<std::size_t>(row) * 256 + column) * 3];
      const BYTE* mirrored = &sheet.bgr[(static_cast<std::size_t>(127 - row) * 256 + column) * 3];
      rowInk += bgr[0] >= 8;
      sameAsMirrored += bgr[0] == mirrored[0];
      rowWrong += !sameAs565(&drawn[static_cast<std::size_t>(x) * 4], bgr);
    }
    EXPECT_EQ(rowWrong, 0);
    if (row == 0) {
      EXPECT_EQ(rowInk, 0);
    } else {
      EXPECT_GT(rowInk, 0);
      EXPECT_LT(sameAsMirrored, 256);
    }
  }
}

}  // namespace
