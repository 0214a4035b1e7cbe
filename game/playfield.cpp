// The playfield: one ball bouncing up a column of 22 ledges, the view's
// scroll, the score and the best score, with the operations that start a
// game and advance it by one step. All arithmetic is signed 32-bit integer
// with division truncating toward zero, except the ball's drift, which is a
// single-precision float.
#include "game/playfield.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "game/game.h"
#include "game/tilt.h"
#include "gfx/context.h"
#include "platform/win_base.h"
#include "platform/win_sound.h"
#include "res/resource_ids.h"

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

namespace {

constexpr int topBounceSpeed = 40;
constexpr int leastBounceSpeed = 4;
constexpr int heightPerSpeedStep = 4000;  // the bounce loses 1 per this much height
constexpr int gapEasing = 4000;           // how slowly the gaps widen as the view climbs
constexpr int gapEasingScale = 300;
constexpr int gapDrawBase = 30;           // r = rand() mod 20 + 30
constexpr int gapDrawChoices = 20;

// The x where a new or recycled ledge goes: one generator draw.
int drawLedgeX() { return std::rand() % ledgeXChoices + ledgeHalfWidth; }

// The ball's x moved by the drift: the single-precision sum truncated toward
// zero, then wrapped to the other side once it is more than a radius outside.
int driftedBallX(int x, float drift) {
  const int moved = static_cast<int>(static_cast<float>(x) + drift);
  if (moved < -ballRadius) return fieldWidth + ballRadius;
  if (moved > fieldWidth + ballRadius) return -ballRadius;
  return moved;
}

// The highest landing line that the ball crosses going down in this step
// while over its ledge, judged on the ball's values at the start of the
// step; 0 when no ledge catches it.
int highestLandingLine() {
  int highest = 0;
  for (int i = 0; i < ledgeCount; ++i) {
    const int line = ledgeY[i] + ballRadius;
    const bool over = ledgeX[i] - ledgeHalfWidth < ballX + ballRadius &&
                      ballX - ballRadius < ledgeX[i] + ledgeHalfWidth;
    const bool crossesDown = ballY >= line && ballY + ballSpeedY < line;
    if (over && crossesDown && line > highest) highest = line;
  }
  return highest;
}

// Moves every ledge that fell below the view, in index order, above the
// most recently placed one: two generator draws each, first the gap, then x.
void recycleLedges() {
  for (int i = 0; i < ledgeCount; ++i) {
    if (ledgeY[i] >= scrollY) continue;
    const int r = std::rand() % gapDrawChoices + gapDrawBase;
    nextLedgeY += recycleGap(nextLedgeY, scrollY, r);
    ledgeY[i] = nextLedgeY;
    ledgeX[i] = drawLedgeX();
  }
}

}  // namespace

int bounceSpeed(int landingLine) {
  return std::max(topBounceSpeed - landingLine / heightPerSpeedStep, leastBounceSpeed);
}

int recycleGap(int lastLedgeY, int scroll, int r) {
  const int o = bounceSpeed(lastLedgeY + ledgeSpacing);
  const int t = o * (o + 1) / 2;
  // NOTE: r × scroll leaves 32 bits once the view is above about 43 million,
  // so the product is formed in 64 bits; its 300th part always fits again.
  // Wherever 32 bits suffice the result is the same.
  const std::int64_t m = static_cast<std::int64_t>(r) * scroll;
  const int divisor = static_cast<int>(m / gapEasingScale) + gapEasing;
  const int q = (minLedgeGap - t) * gapEasing / divisor;
  return q + t;
}

void fillPlayfield() {
  std::srand(static_cast<unsigned>(std::rand()));
  ballSpeedY = startBallSpeedY;
  ballDriftX = 0.0f;
  score = 0;
  scrollY = 0;
  ballX = startBallX;
  ballY = startBallY;
  ledgeX[0] = startBallX;
  ledgeY[0] = firstLedgeY;
  for (int i = 1; i < ledgeCount; ++i) {
    nextLedgeY = firstLedgeY + ledgeSpacing * i;
    const int x = drawLedgeX();
    ledgeY[i] = nextLedgeY;
    ledgeX[i] = x;
  }
}

void resetPlayfield() {
  fillPlayfield();
  applyCamera();
}

StepResult advancePlayfield() {
  StepResult result{false, false};

  const int landingLine = highestLandingLine();
  if (landingLine > 0) {
    ballY = landingLine;
    ballSpeedY = bounceSpeed(landingLine);
    result.bounced = true;
  }

  ballX = driftedBallX(ballX, ballDriftX);
  ballY += ballSpeedY;

  if (ballY - scrollY + ballRadius < 0) {
    result.lost = true;
    return result;
  }

  ballSpeedY -= gravity;

  if (ballY - scrollY > scrollMargin) {
    const int newScroll = ballY - scrollMargin;
    score += newScroll - scrollY;
    scrollY = newScroll;
  }

  recycleLedges();

  if (bestScore < score) bestScore = score;
  return result;
}

void stepPlayfield() {
  const StepResult result = advancePlayfield();
  // The sound is started without waiting for it; whether it plays is not examined.
  if (result.bounced) {
    PlaySoundW(MAKEINTRESOURCEW(bounceSoundId), GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC);
    rumbleTiltSensor();
  }
  // A lost ball blocks the thread for the wait, then a new game begins.
  if (result.lost) {
    Sleep(gameOverWaitMs);
    resetPlayfield();
  }
}
