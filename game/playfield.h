// The playfield's two operations: a new game and one step of the world.
//
// The world's arithmetic is kept apart from its side effects (the bounce
// sound, the camera, the game-over wait) so that it can be run and checked
// alone: stepPlayfield = advancePlayfield plus the sound and, when the ball
// is lost, the wait and resetPlayfield; resetPlayfield = fillPlayfield plus
// the camera.
#pragma once

// Constants of the world, in playfield units and steps.
inline constexpr int fieldWidth = 640;
inline constexpr int ballRadius = 32;      // also the landing-line offset and the margins
inline constexpr int ledgeHalfWidth = 27;
inline constexpr int ledgeXChoices = 586;  // ledge x is rand() mod 586 + 27: 27 to 612
inline constexpr int gravity = 3;
inline constexpr int scrollMargin = 350;   // the ball stays at most this far above scrollY
inline constexpr int minLedgeGap = 10;     // a recycled ledge lies at least this far above the last
inline constexpr unsigned gameOverWaitMs = 1000;

// The playfield of a new game.
inline constexpr int startBallX = fieldWidth / 2;
inline constexpr int startBallY = 100;
inline constexpr int startBallSpeedY = -10;
inline constexpr int firstLedgeY = 60;
inline constexpr int ledgeSpacing = 30;

// What one step did, for the caller to pass on to the sound and the clock.
struct StepResult {
  bool bounced;  // the ball landed on a ledge: the bounce sound is due
  bool lost;     // the ball fell out of the view: the step ended before gravity
};

// Starts a new game: fillPlayfield, then the camera.
void resetPlayfield();
// Advances the world by one step; plays the bounce sound on a landing and,
// when the ball is lost, waits 1000 ms and starts a new game.
void stepPlayfield();

// The new game's playfield: re-seeds the generator and lays out the ball and
// the 22 ledges. bestScore, GameScreen and PlayState are left alone.
void fillPlayfield();
// One step of the world's arithmetic, with no sound, no wait and no reset.
StepResult advancePlayfield();

// The upward speed a landing on landing line L gives: max(40 - L / 4000, 4).
int bounceSpeed(int landingLine);
// How far above lastLedgeY a recycled ledge goes, for the view's scroll and
// the generator's draw r (30 to 49): between 10 and o(o + 1) / 2, where o is
// the bounce speed one ledge spacing above lastLedgeY. Close to 10 while the
// view is low, it nears o(o + 1) / 2 as the view climbs.
int recycleGap(int lastLedgeY, int scroll, int r);
