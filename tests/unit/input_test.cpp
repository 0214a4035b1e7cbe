// The screen and pause transitions of taps and key presses, and the
// handlers that apply them.
#include <gtest/gtest.h>

#include "game/game.h"
#include "game/input.h"
#include "platform/win_user.h"

namespace {

const char* effectName(InputEffect effect) {
  switch (effect) {
    case NoEffect: return "nothing";
    case StartGameThenRun: return "start the game, wait, run";
    case StartGameAtOnce: return "start the game at once";
    case PauseAfterWait: return "wait, pause";
    case ResumeAfterWait: return "wait, resume";
    case EndProgram: return "end the program";
  }
  return "?";
}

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
  for (unsigned key : {0u, unsigned{VK_RETURN}, unsigned{VK_SPACE}}) {
    onKeyDown(gles, key);
    EXPECT_EQ(GameScreen, Title) << "key " << key;
    EXPECT_EQ(PlayState, Running) << "key " << key;
  }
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
  onPointerUp(gles, 0, 321);
  EXPECT_EQ(PlayState, Running);
}

TEST_F(InputHandlers, ExitTapAndEnterEndTheProcessWithStatus0) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GameScreen = Game;
  PlayState = Paused;
  EXPECT_EXIT(onPointerUp(gles, 200, 319), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(onKeyDown(gles, VK_RETURN), ::testing::ExitedWithCode(0), "");
  PlayState = Running;
  EXPECT_EXIT(onKeyDown(gles, VK_RETURN), ::testing::ExitedWithCode(0), "");
}

}  // namespace
