// Taps and key presses: the handlers that change GameScreen, PlayState and
// the pointer flag.
//
// Leaving a screen or pausing and resuming waits 500 ms on the window thread
// (no frame, no input meanwhile). A tap in the upper part of the pause
// screen, or Enter on the game screen, ends the process at once with status 0.
// A running game also pauses when its window stops being the active one.
#pragma once

#include "gfx/gles_app.h"

// Pixel row that splits the pause screen: below it resumes, above it exits.
inline constexpr unsigned pauseSplitRow = 320;
// Rows of the picture that the split row belongs to (a 480 x 640 screen).
inline constexpr unsigned pictureRows = 640;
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

// The effect of a release at row y, given the current screen and state.
InputEffect releaseEffect(int gameScreen, int playState, unsigned y);
// The row of a release as releaseEffect reads it. On a window at least as
// wide as 3:4 it is the window row itself. On a narrower window, where the
// picture is a centred 3:4 rectangle (pictureRect), it is the row within that
// picture scaled to 640 rows; rows of the black bands above and below count
// as the picture's top and bottom rows.
unsigned pictureRow(unsigned windowRow, int windowWidth, int windowHeight);
// The effect of a key press with the given virtual-key code.
InputEffect keyEffect(int gameScreen, int playState, unsigned virtualKey);

// Sets the pointer flag; nothing else.
void onPointerDown(GlesApp& gles, unsigned x, unsigned y);
// Clears the pointer flag, then applies releaseEffect. Only y is used: the
// row as pictureRow gives it.
void onPointerUp(GlesApp& gles, unsigned x, unsigned y);
// Applies keyEffect for the pressed key.
void onKeyDown(GlesApp& gles, unsigned virtualKey);
// The window stopped being the active one (another window has the keyboard,
// or it can no longer be seen): a press held on it is cancelled, and a
// running game pauses as a tap pauses it, but at once, without the wait.
void onWindowInactive(GlesApp& gles);
