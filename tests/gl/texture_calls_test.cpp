// What loadTextures asks of GL, call by call, with and without the driver's
// highest-level setting, and that the frames are the same pixels either way.
#include <GLES/gl.h>
#include <GLES/glext.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/frame.h"
#include "game/game.h"
#include "game/playfield.h"
#include "game/playfield_check.h"
#include "game/screens.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "gl_call_log.h"
#include "gl_fixture.h"

namespace {

const char* const levelCapExtension = "GL_APPLE_texture_max_level";

std::string format(const char* pattern, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

bool driverOffersTheLevelCap() {
  gltest::hideGlExtension("");
  return hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), levelCapExtension);
}

// The calls of loadTextures: one query of the extensions, the names, then
// for each bitmap its unpack alignment, bind, mipmap generation, filters
// and wraps, the level cap where `capped`, and the upload.
std::vector<std::string> expectedCalls(bool capped) {
  struct Size {
    unsigned width, height;
  };
  const Size sizes[3] = {{128, 32}, {64, 64}, {256, 128}};
  std::vector<std::string> calls = {format("glGetString(0x%X)", GL_EXTENSIONS), "glGenTextures(3)"};
  const char* const parameteri = "glTexParameteri(0x%X, 0x%X, 0x%X)";
  for (int i = 0; i < 3; ++i) {
    calls.push_back(format("glPixelStorei(0x%X, %u)", GL_UNPACK_ALIGNMENT, 4));
    calls.push_back(format("glBindTexture(0x%X, %u)", GL_TEXTURE_2D, TextureSet[i]));
    calls.push_back(format("glTexParameterx(0x%X, 0x%X, 0x%X)", GL_TEXTURE_2D, GL_GENERATE_MIPMAP, 1));
    calls.push_back(format(parameteri, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    calls.push_back(format(parameteri, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    calls.push_back(format(parameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT));
    calls.push_back(format(parameteri, GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT));
    if (capped) calls.push_back(format(parameteri, GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE, 0));
    calls.push_back(format("glTexImage2D(0x%X, 0, 0x%X, ", GL_TEXTURE_2D, GL_RGB) +
                    format("%u, %u, 0, ", sizes[i].width, sizes[i].height) +
                    format("0x%X, 0x%X, pixels)", GL_RGB, GL_UNSIGNED_SHORT_5_6_5));
  }
  return calls;
}

class TextureCalls : public gltest::GlTest {
 protected:
  void TearDown() override {
    gltest::stopGlCallLog();
    gltest::hideGlExtension("");
    GlTest::TearDown();
  }
};

TEST_F(TextureCalls, TheLevelCapComesBetweenTheWrapsAndEachUploadWhereTheDriverOffersIt) {
  ASSERT_TRUE(driverOffersTheLevelCap()) << "Mesa's OpenGL ES 1.1 lists " << levelCapExtension;
  struct Case {
    const char* what;
    const char* hidden;
    bool capped;
  };
  for (const Case& c : {Case{"offered", "", true}, Case{"not offered", levelCapExtension, false}}) {
    SCOPED_TRACE(c.what);
    gltest::hideGlExtension(c.hidden);
    gltest::startGlCallLog();
    loadTextures();
    const std::vector<std::string> calls = gltest::stopGlCallLog();
    EXPECT_EQ(calls, expectedCalls(c.capped));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Capped or not, each texture still asks for its levels to be generated.
    for (GLuint texture : TextureSet) {
      glBindTexture(GL_TEXTURE_2D, texture);
      GLint generate = 0;
      glGetTexParameteriv(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, &generate);
      EXPECT_EQ(generate, GL_TRUE);
    }
    glDeleteTextures(3, TextureSet);
  }
}

// The frames of one start of the game at the fixture's size, drawn from one
// playfield: the title, a running frame (one step) and a paused frame.
struct StartFrames {
  harness::Image title, running, paused;
};

class LevelCapFrames : public gltest::GlTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    width = 480 / GetParam();
    height = 640 / GetParam();
    savedFont = textFont;
    savedPhase = titlePhase;
    fillPlayfield();
    ledgeX[0] = 320;  // a ledge under the ball, so the step lands it
    ledgeY[0] = 80;
    start = capturePlayfield();
    GlTest::SetUp();
  }
  void TearDown() override {
    gltest::hideGlExtension("");
    textFont = savedFont;
    titlePhase = savedPhase;
    GameScreen = Title;
    PlayState = Running;
    GlTest::TearDown();
  }

  // Loads the textures into the current context, with `hidden` left out of
  // the extensions, and draws the frames.
  StartFrames drawStart(const std::string& hidden) {
    gltest::hideGlExtension(hidden);
    loadTextures();
    gltest::hideGlExtension("");
    BitmapFont font(TextureSet[2], 15, 15);
    textFont = &font;
    StartFrames frames;
    auto draw = [&](int screen, int state) {
      restorePlayfield(start);
      titlePhase = 1.0f;
      GameScreen = screen;
      PlayState = state;
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      if (screen == Title)
        drawTitleScreen();
      else
        drawGameScene();
      return readFrame();
    };
    frames.title = draw(Title, Running);
    frames.running = draw(Game, Running);
    frames.paused = draw(Game, Paused);
    textFont = savedFont;
    return frames;
  }

  // A second start in a new window and context, like a new process.
  void restart() {
    releaseContext(gles);
    DestroyWindow(window);
    window = nullptr;
    GlTest::SetUp();
  }

  PlayfieldSnapshot start{};
  BitmapFont* savedFont = nullptr;
  float savedPhase = 0;
};

TEST_P(LevelCapFrames, AreThePixelsOfTexturesWithoutTheCap) {
  ASSERT_TRUE(driverOffersTheLevelCap());
  StartFrames capped = drawStart("");
  restart();
  ASSERT_FALSE(HasFatalFailure());
  StartFrames uncapped = drawStart(levelCapExtension);
  struct Pair {
    const char* what;
    const harness::Image& a;
    const harness::Image& b;
  };
  for (const Pair& p : {Pair{"title", capped.title, uncapped.title}, Pair{"running", capped.running, uncapped.running},
                        Pair{"paused", capped.paused, uncapped.paused}}) {
    SCOPED_TRACE(p.what);
    EXPECT_GT(harness::countInk(p.a, p.a.bounds()), 100) << "the frame shows something";
    int different = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (!(p.a.at(x, y) == p.b.at(x, y)) && different++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << p.a.at(x, y) << " capped, " << p.b.at(x, y)
                        << " without the cap";
    EXPECT_EQ(different, 0);
  }
}

// The game's size, and a quarter of it, where every texture is drawn smaller
// than it is, so that generated levels would show if anything sampled them.
INSTANTIATE_TEST_SUITE_P(Sizes, LevelCapFrames, testing::Values(1, 4),
                         [](const testing::TestParamInfo<int>& size) {
                           return size.param == 1 ? std::string("GameSize") : std::string("QuarterSize");
                         });

}  // namespace
