// Taps and key presses: the handlers that change GameScreen, PlayState and
// the pointer flag.
//
// Leaving a screen or pausing and resuming waits 500 ms on the window thread
// (no frame, no input meanwhile). A tap in the upper part of the pause
// screen, or Enter on the game screen, ends the process at once with status 0.
#pragma once

#include "app/gles_app.h"

// Pixel row that splits the pause screen: below it resumes, above it exits.
inline constexpr unsigned pauseSplitRow = 320;
// The wait after a change of screen or of the pause state, in milliseconds.
inline constexpr unsigned inputWaitMs = 500;

// What an input event does to the screens, each in the order given.
enum InputEffect : int {
  NoEffect = 0,
  StartGameThenRun,  // GameScreen = Game; wait; PlayState = Running
  StartGameAtOnce,   // GameScreen = Game; PlayState unchanged
  PauseAfterWait,    // wait; PlayState = Paused
  ResumeAfterWait,   // wait; PlayState = Running
  EndProgram,        // the process ends at once with status 0
};

// The effect of a release at window row y, given the current screen and state.
InputEffect releaseEffect(int gameScreen, int playState, unsigned y);
// The effect of a key press with the given virtual-key code.
InputEffect keyEffect(int gameScreen, int playState, unsigned virtualKey);

// Sets the pointer flag; nothing else.
void onPointerDown(GlesApp& gles, unsigned x, unsigned y);
// Clears the pointer flag, then applies releaseEffect. Only y is used.
void onPointerUp(GlesApp& gles, unsigned x, unsigned y);
// Applies keyEffect for the pressed key.
void onKeyDown(GlesApp& gles, unsigned virtualKey);
