// The calls a frame hands to GL: every one that changes GL's state, in the
// order the drawing code makes them, and none that sets what GL already
// holds from earlier in the same frame. Each screen is drawn twice from the
// same GL state and playfield (a state the frame before did not leave): once
// through its drawing functions alone, which hand every setting to GL, and
// once through renderFrame, which skips settings GL holds; GL's own queries
// around each call tell which calls changed anything.
#include <new>
#include <set>
#include <string>
#include <vector>

#include "game/frame.h"
#include "game/game.h"
#include "game/playfield.h"
#include "game/playfield_check.h"
#include "game/screens.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "gl_call_log.h"
#include "gl_fixture.h"

namespace {

std::vector<std::string> changing(const std::vector<gltest::LoggedCall>& calls) {
  std::vector<std::string> kept;
  for (const gltest::LoggedCall& call : calls)
    if (call.changes) kept.push_back(call.text);
  return kept;
}

// What a call sets: a capability or client array by its name, any other
// setting by its call (both colour forms set the one current colour).
std::string settingOf(const gltest::LoggedCall& call) {
  const std::string argument = call.text.substr(call.name.size());
  if (call.name == "glEnable" || call.name == "glDisable") return "capability" + argument;
  if (call.name == "glEnableClientState" || call.name == "glDisableClientState") return "array" + argument;
  if (call.name == "glColor4x" || call.name == "glColor4f") return "colour";
  return call.name;
}

// GL state that no frame leaves behind, set behind the drawing code's back:
// a frame must set all it draws with again.
void setOtherState() {
  static const GLfloat elsewhere[12] = {};
  glBlendFunc(GL_ZERO, GL_ZERO);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, elsewhere);
  glTexCoordPointer(2, GL_FLOAT, 0, elsewhere);
  glColor4f(0.5f, 0.25f, 0.125f, 0.5f);
}

class FrameCalls : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    loadTextures();
    if (!textFont) textFont = new (std::nothrow) BitmapFont(TextureSet[2], 15, 15);
    ASSERT_NE(textFont, nullptr);
    textFont->texture = TextureSet[2];
    fillPlayfield();
    score = 1442;
    bestScore = 9071;
  }
  void TearDown() override {
    gltest::stopGlFrameLog();
    GameScreen = Title;
    PlayState = Running;
    GlTest::TearDown();
  }
};

TEST_F(FrameCalls, RenderFrameKeepsEveryCallThatChangesStateAndRepeatsNoSetting) {
  struct Case {
    const char* what;
    int screen;
    int play;
  };
  for (const Case& c : {Case{"title", Title, Running}, Case{"running game", Game, Running},
                        Case{"paused game", Game, Paused}}) {
    SCOPED_TRACE(c.what);
    GameScreen = c.screen;
    PlayState = c.play;
    const PlayfieldSnapshot playfield = capturePlayfield();
    const float phase = titlePhase;
    // A frame before, then both logged frames from the same state, which
    // that frame did not leave.
    renderFrame(gles);

    restorePlayfield(playfield);
    titlePhase = phase;
    setOtherState();
    gltest::startGlFrameLog();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (c.screen == Title)
      drawTitleScreen();
    else
      drawGameScene();
    const std::vector<gltest::LoggedCall> described = gltest::stopGlFrameLog();

    restorePlayfield(playfield);
    titlePhase = phase;
    setOtherState();
    gltest::startGlFrameLog();
    renderFrame(gles);
    const std::vector<gltest::LoggedCall> rendered = gltest::stopGlFrameLog();

    EXPECT_EQ(changing(rendered), changing(described));
    EXPECT_LT(rendered.size(), described.size()) << "renderFrame skipped no setting";
    // A setting GL already held reaches it only as the frame's first of its
    // kind: from before the frame, nothing is known.
    std::set<std::string> setInFrame;
    for (const gltest::LoggedCall& call : rendered) {
      const std::string setting = settingOf(call);
      EXPECT_TRUE(call.changes || !setInFrame.count(setting)) << call.text << " repeats a setting GL holds";
      setInFrame.insert(setting);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

}  // namespace
