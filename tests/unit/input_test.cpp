// The screen and pause transitions of taps and key presses, and the
// handlers that apply them.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/input.h"
#include "platform/win_user.h"

namespace {

// Tests input in two layers. Tables drive releaseEffect, pictureRow and keyEffect, which take the
// screen, state and position or key as arguments and return a result. The fixture tests then call
// the handlers, which read and change the globals GameScreen and PlayState and the pointer flag in
// gles. The names given here let a failed table row print what was expected in words. Some effects
// end the process, so the handler tests choose their rows and keys with care and leave those
// effects to the last test.
const char* effectName(InputEffect effect) {
  switch (effect) {
    case NoEffect: return "nothing";
    case StartGameThenRun: return "start the game, wait, run";
    case StartGameAtOnce: return "start the game at once";
    case PauseAfterWait: return "wait, pause";
    case ResumeAfterWait: return "wait, resume";
    case EndProgram: return "end the program";
  }
  // Reached only by a value that is none of the enumerators above. The tables expect named
  // effects, so such a result fails its row.
  return "?";
}

// The row matters only in a paused game, where 320 divides the picture: 319 and above it end the
// program, 321 and below resume, and 320 itself does nothing. The row 65535 is the largest a
// 16-bit coordinate can carry.
TEST(ReleaseTransitions, EveryRowOfTheReleaseTable) {
  struct Case {
    int screen, state;
    unsigned y;
    InputEffect effect;
  };
  const Case cases[] = {
      {Title, Running, 0, StartGameThenRun},      {Title, Running, 320, StartGameThenRun},
      {Title, Paused, 639, StartGameThenRun},     {Title, Running, 65535, StartGameThenRun},
      {Game, Running, 0, PauseAfterWait},         {Game, Running, 320, PauseAfterWait},
      {Game, Running, 65535, PauseAfterWait},     {Game, Paused, 321, ResumeAfterWait},
      {Game, Paused, 639, ResumeAfterWait},       {Game, Paused, 65535, ResumeAfterWait},
      {Game, Paused, 319, EndProgram},            {Game, Paused, 0, EndProgram},
      {Game, Paused, 320, NoEffect},
      // Values no screen logic ever sets change nothing.
      {2, Running, 100, NoEffect},                {Game, 0, 100, NoEffect},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(effectName(releaseEffect(c.screen, c.state, c.y)), effectName(c.effect))
        << "screen " << c.screen << ", state " << c.state << ", y " << c.y;
  }
}

// In a window taller than 3:4 the picture keeps that shape and is centred. At 720 x 1440 it is 720
// * 4 / 3 = 960 rows high and starts at (1440 - 960) / 2 = 240. Window row 722 gives (722 - 240) /
// 1.5 = 321.3, cut to 321. Rows in the bands above and below become 0 and 639, while other windows
// pass the row through without a limit, even 65535.
TEST(ReleaseRow, FollowsThePictureOnTallWindowsAndIsTheWindowRowOtherwise) {
  struct Case {
    int width, height;
    unsigned windowRow, pictureRow;
  };
  // Scaling makes picture row 320 more than one window row thick: 720 and 721 at 720 x 1440, and
  // 960 to 962 at 1080 x 1920. The rows on both sides are listed to catch a rounding change.
  const Case cases[] = {
      // 720 x 1440: the picture is rows 240 to 1199, 1.5 window rows to a picture row.
      {720, 1440, 0, 0},       {720, 1440, 239, 0},     {720, 1440, 240, 0},
      {720, 1440, 719, 319},   {720, 1440, 720, 320},   {720, 1440, 721, 320},
      {720, 1440, 722, 321},   {720, 1440, 1199, 639},  {720, 1440, 1200, 639},
      {720, 1440, 1439, 639},  {720, 1440, 65535, 639},
      // 1080 x 1920: rows 240 to 1679, 2.25 window rows to a picture row.
      {1080, 1920, 239, 0},    {1080, 1920, 240, 0},    {1080, 1920, 959, 319},
      {1080, 1920, 960, 320},  {1080, 1920, 962, 320},  {1080, 1920, 963, 321},
      {1080, 1920, 1679, 639}, {1080, 1920, 1680, 639},
      // 480 x 800: rows 80 to 719, one to one.
      {480, 800, 79, 0},       {480, 800, 80, 0},       {480, 800, 399, 319},
      {480, 800, 400, 320},    {480, 800, 401, 321},    {480, 800, 719, 639},
      {480, 800, 720, 639},
      // 3:4 and wider: the window row, whatever it is.
      {480, 640, 0, 0},        {480, 640, 319, 319},    {480, 640, 320, 320},
      {480, 640, 321, 321},    {480, 640, 639, 639},    {480, 640, 65535, 65535},
      {640, 480, 320, 320},    {640, 480, 479, 479},    {240, 320, 319, 319},
      {240, 320, 320, 320},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pictureRow(c.windowRow, c.width, c.height), c.pictureRow)
        << c.width << " x " << c.height << ", row " << c.windowRow;
  }
}

// Enter ends the program from a running or a paused game, unlike a tap, which does so only when
// paused. The arrows run from 0x25 to 0x28, so 0x24 and 0x29 lie just outside them. The key 0x10D
// ends in 0x0D like VK_RETURN, so the whole code has to be compared.
TEST(KeyTransitions, EveryRowOfTheKeyTable) {
  struct Case {
    int screen, state;
    unsigned key;
    InputEffect effect;
  };
  const Case cases[] = {
      {Title, Running, VK_RETURN, NoEffect},         {Game, Running, VK_RETURN, EndProgram},
      {Game, Paused, VK_RETURN, EndProgram},
      {Title, Running, VK_LEFT, StartGameAtOnce},    {Title, Running, VK_UP, StartGameAtOnce},
      {Title, Running, VK_RIGHT, StartGameAtOnce},   {Title, Running, VK_DOWN, StartGameAtOnce},
      {Game, Running, VK_LEFT, PauseAfterWait},      {Game, Running, VK_UP, PauseAfterWait},
      {Game, Running, VK_RIGHT, PauseAfterWait},     {Game, Running, VK_DOWN, PauseAfterWait},
      {Game, Paused, VK_LEFT, ResumeAfterWait},      {Game, Paused, VK_UP, ResumeAfterWait},
      {Game, Paused, VK_RIGHT, ResumeAfterWait},     {Game, Paused, VK_DOWN, ResumeAfterWait},
      // The keep-awake key code 0 and any other key change nothing anywhere.
      {Title, Running, 0, NoEffect},                 {Game, Running, 0, NoEffect},
      {Game, Paused, 0, NoEffect},                   {Title, Running, VK_SPACE, NoEffect},
      {Game, Running, VK_ESCAPE, NoEffect},          {Game, Paused, 'A', NoEffect},
      // Codes next to the arrows and a code that only looks like Enter in its low byte.
      {Game, Running, 0x24, NoEffect},               {Game, Running, 0x29, NoEffect},
      {Game, Running, 0x10D, NoEffect},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(effectName(keyEffect(c.screen, c.state, c.key)), effectName(c.effect))
        << "screen " << c.screen << ", state " << c.state << ", key " << c.key;
  }
}

// GameScreen and PlayState are globals that outlive a test. They are set before each test and put
// back after it, so no test depends on the one run before; gles is a member and is made anew with
// each fixture.
class InputHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    GameScreen = Title;
    PlayState = Running;
  }
  void TearDown() override {
    GameScreen = Title;
    PlayState = Running;
  }
  GlesApp gles{};
};

TEST_F(InputHandlers, PressOnlySetsThePointerFlagAndReleaseClearsIt) {
  GameScreen = Game;
  PlayState = Paused;
  // Row 100 of a paused game is where a release would end the program, so this also shows that the
  // press itself does not act.
  onPointerDown(gles, 10, 100);
  EXPECT_TRUE(gles.pointerDown);
  EXPECT_EQ(GameScreen, Game);
  EXPECT_EQ(PlayState, Paused);

  // A release on the dividing row clears the flag and leaves the game paused.
  onPointerUp(gles, 10, 320);
  EXPECT_FALSE(gles.pointerDown);
  EXPECT_EQ(GameScreen, Game);
  EXPECT_EQ(PlayState, Paused);
}

TEST_F(InputHandlers, ArrowKeyOnTheTitleStartsTheGameAndLeavesThePlayState) {
  PlayState = Paused;  // not reachable in play; shows the state is not written
  onKeyDown(gles, VK_DOWN);
  EXPECT_EQ(GameScreen, Game);
  EXPECT_EQ(PlayState, Paused);
}

TEST_F(InputHandlers, KeysThatDoNothingLeaveEveryValue) {
  // The braces give all three values the type unsigned, which the loop's list needs to have one
  // element type.
  for (unsigned key : {0u, unsigned{VK_RETURN}, unsigned{VK_SPACE}}) {
    onKeyDown(gles, key);
    EXPECT_EQ(GameScreen, Title) << "key " << key;
    EXPECT_EQ(PlayState, Running) << "key " << key;
  }
  // Only key 0 is tried in the game, because Enter there would end the test process.
  GameScreen = Game;
  onKeyDown(gles, 0);
  EXPECT_EQ(GameScreen, Game);
  EXPECT_EQ(PlayState, Running);
  EXPECT_FALSE(gles.pointerDown);
}

TEST_F(InputHandlers, TapsStartPauseAndResumeTheGame) {
  onPointerUp(gles, 0, 0);
  EXPECT_EQ(GameScreen, Game);
  EXPECT_EQ(PlayState, Running);
  onPointerUp(gles, 0, 0);
  EXPECT_EQ(PlayState, Paused);
  // This tap has to be below row 320; a third tap at row 0 would end the program.
  onPointerUp(gles, 0, 321);
  EXPECT_EQ(PlayState, Running);
}

// The window stops being the active one: a running game pauses, a held
// press is let go, and nothing else changes.
TEST_F(InputHandlers, LosingTheWindowPausesARunningGameAtOnceAndLetsGoOfAPress) {
  struct Case {
    int screen, state;
    bool held;
    int stateAfter;
  };
  // The title row shows that the press is let go even where there is no running game to pause.
  const Case cases[] = {
      {Game, Running, false, Paused}, {Game, Running, true, Paused}, {Game, Paused, false, Paused},
      {Title, Running, true, Running},
  };
  for (const Case& c : cases) {
    GameScreen = c.screen;
    PlayState = c.state;
    gles.pointerDown = c.held;
    onWindowInactive(gles);
    EXPECT_EQ(GameScreen, c.screen);
    EXPECT_EQ(PlayState, c.stateAfter) << "screen " << c.screen << ", state " << c.state;
    EXPECT_FALSE(gles.pointerDown);
  }
}

TEST_F(InputHandlers, ExitTapAndEnterEndTheProcessWithStatus0) {
  // In this style the child process starts the test program afresh and runs this test up to the
  // statement, so the fixture and the assignments below are repeated there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GameScreen = Game;
  PlayState = Paused;
  EXPECT_EXIT(onPointerUp(gles, 200, 319), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(onKeyDown(gles, VK_RETURN), ::testing::ExitedWithCode(0), "");
  // The exits above happened in child processes, so this one goes on and can try Enter in a
  // running game too.
  PlayState = Running;
  EXPECT_EXIT(onKeyDown(gles, VK_RETURN), ::testing::ExitedWithCode(0), "");
}

}  // namespace
