// Which screen is shown, whether the game runs, and the input that changes both.
#include "game/input.h"

#include <cstdlib>

#include "game/game.h"
#include "gfx/context.h"
#include "platform/win_base.h"
#include "platform/win_user.h"

// Turns taps and key presses into changes of GameScreen and PlayState in two stages. releaseEffect
// and keyEffect pick an InputEffect from the values passed to them and change nothing; applyEffect
// then carries it out on the two globals, waiting or ending the process where the effect calls for
// it. The handlers join both stages, so a decision rests on the state before the wait.
int GameScreen = Title;
int PlayState = Running;

namespace {

bool isArrowKey(unsigned virtualKey) {
  return virtualKey == VK_LEFT || virtualKey == VK_UP || virtualKey == VK_RIGHT ||
         virtualKey == VK_DOWN;
}

// The pause toggle of the game screen.
InputEffect togglePause(int playState) {
  if (playState == Running) return PauseAfterWait;
  if (playState == Paused) return ResumeAfterWait;
  return NoEffect;
}

void applyEffect(InputEffect effect) {
  switch (effect) {
    case NoEffect:
      return;
    case StartGameThenRun:
      GameScreen = Game;
      // The screen changes before the wait and the state after it, so a PlayState left at Paused
      // lasts until the wait is over.
      Sleep(inputWaitMs);
      PlayState = Running;
      return;
    case StartGameAtOnce:
      GameScreen = Game;
      return;
    case PauseAfterWait:
      Sleep(inputWaitMs);
      PlayState = Paused;
      return;
    case ResumeAfterWait:
      Sleep(inputWaitMs);
      PlayState = Running;
      return;
    case EndProgram:
      std::exit(0);
  }
}

}  // namespace

InputEffect releaseEffect(int gameScreen, int playState, unsigned y) {
  if (gameScreen == Title) return StartGameThenRun;
  if (gameScreen != Game) return NoEffect;
  if (playState == Running) return PauseAfterWait;
  if (playState != Paused) return NoEffect;
  // Row 320 itself matches neither test and has no effect.
  if (y > pauseSplitRow) return ResumeAfterWait;
  if (y < pauseSplitRow) return EndProgram;
  return NoEffect;
}

unsigned pictureRow(unsigned windowRow, int windowWidth, int windowHeight) {
  PictureRect picture = pictureRect(windowWidth, windowHeight);
  if (picture.y == 0 && picture.height == windowHeight) return windowRow;
  // Tested before the subtraction, which is unsigned and would wrap to a huge row.
  if (windowRow < static_cast<unsigned>(picture.y)) return 0;
  unsigned long long inside = windowRow - static_cast<unsigned>(picture.y);
  if (inside >= static_cast<unsigned>(picture.height)) return pictureRows - 1;
  // In a 240 x 400 window the picture starts at row 40 and is 320 high, so window row 200 gives
  // inside = 160 and 160 * 640 / 320 = 320.
  return static_cast<unsigned>(inside * pictureRows / static_cast<unsigned>(picture.height));
}

InputEffect keyEffect(int gameScreen, int playState, unsigned virtualKey) {
  if (gameScreen == Title) return isArrowKey(virtualKey) ? StartGameAtOnce : NoEffect;
  if (gameScreen != Game) return NoEffect;
  if (virtualKey == VK_RETURN) return EndProgram;
  if (isArrowKey(virtualKey)) return togglePause(playState);
  return NoEffect;
}

void onPointerDown(GlesApp& gles, unsigned, unsigned) { gles.pointerDown = true; }

void onPointerUp(GlesApp& gles, unsigned, unsigned y) {
  gles.pointerDown = false;
  applyEffect(releaseEffect(GameScreen, PlayState, y));
}

void onKeyDown(GlesApp&, unsigned virtualKey) {
  applyEffect(keyEffect(GameScreen, PlayState, virtualKey));
}

void onWindowInactive(GlesApp& gles) {
  gles.pointerDown = false;
  // NOTE: the tap's wait lets the finger leave the screen before the game
  // changes; here no finger is on it, and a wait would only hold up the
  // thread while the window is already out of sight.
  if (GameScreen == Game && PlayState == Running) PlayState = Paused;
}
