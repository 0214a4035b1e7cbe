// Checks on the playfield's state: a copy of every field, the rules that
// hold after every completed step, and the rules that tie one step's state
// to the next. Pure: nothing here draws, plays, waits or draws from the
// generator.
#pragma once

#include "game/game.h"

// A copy of the playfield.
struct PlayfieldSnapshot {
  int ledgeX[ledgeCount];
  int ledgeY[ledgeCount];
  int ballX;
  int ballY;
  int ballSpeedY;
  float ballDriftX;
  int scrollY;
  int score;
  int bestScore;
  int nextLedgeY;
};

// Which rule a playfield breaks; PlayfieldOk when none.
enum PlayfieldFault : int {
  PlayfieldOk = 0,
  LedgeBelowView,         // some ledgeY[i] < scrollY
  ScoreNotScroll,         // score != scrollY
  NextLedgeNotHighest,    // nextLedgeY is not the largest ledgeY
  LedgesTooClose,         // two ledges less than 10 apart in height
  LedgeXOutOfRange,       // a ledge centre outside 27 to 612
  BallXOutOfRange,        // the ball outside -32 to 672 after its wrap
  BestScoreBelowScore,    // bestScore < score
  BestScoreWrong,         // bestScore is not the larger of the old best and the score
  ScrollWentDown,         // the view moved down without a new game
  WrongLedgesRecycled,    // a ledge moved that was in view, or one below it stayed
  RecycledLedgeTooLow,    // a recycled ledge less than 10 above the one placed before it
  NewGameWrong,           // a lost ball did not leave the playfield of a new game
};

PlayfieldSnapshot capturePlayfield();
void restorePlayfield(const PlayfieldSnapshot& snapshot);

// The rules every completed step leaves true, on one state.
PlayfieldFault checkPlayfield(const PlayfieldSnapshot& state);
// The rules between the state before a step and the state after it; lost
// says that the step lost the ball and a new game was laid out.
PlayfieldFault checkPlayfieldStep(const PlayfieldSnapshot& before, const PlayfieldSnapshot& after,
                                  bool lost);

// The fault's name, for messages.
const char* playfieldFaultName(PlayfieldFault fault);
