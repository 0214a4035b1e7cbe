// Checks on the playfield's state, for tests and for long runs of the world.
#include "game/playfield_check.h"

#include <algorithm>
#include <cstdint>

#include "game/playfield.h"

namespace {

// Copies the playfield globals into a snapshot and back, and tests snapshots against the rules of
// the world. checkPlayfield judges one state by itself; checkPlayfieldStep compares the states
// around a step and relies on checkPlayfield for the later one. Both return at the first broken
// rule, so the order of the tests decides which fault is reported when several rules are broken.
constexpr int leastLedgeX = ledgeHalfWidth;
constexpr int mostLedgeX = ledgeXChoices - 1 + ledgeHalfWidth;

bool ledgeXInRange(int x) { return x >= leastLedgeX && x <= mostLedgeX; }

// Whether the state is the playfield of a new game, its ledges' x aside
// (those are drawn from the generator).
bool isNewGame(const PlayfieldSnapshot& s) {
  // The drift must still be zero, so the snapshot has to be taken before readTilt stores a new
  // one. nextLedgeY is expected at 60 + 30 * 21 = 690, and ledge 0 is the one ledge whose x is
  // fixed, under the ball.
  if (s.ballX != startBallX || s.ballY != startBallY || s.ballSpeedY != startBallSpeedY ||
      s.ballDriftX != 0.0f || s.scrollY != 0 || s.score != 0 ||
      s.nextLedgeY != firstLedgeY + ledgeSpacing * (ledgeCount - 1) || s.ledgeX[0] != startBallX) {
    return false;
  }
  for (int i = 0; i < ledgeCount; ++i) {
    if (s.ledgeY[i] != firstLedgeY + ledgeSpacing * i) return false;
  }
  return true;
}

}  // namespace

PlayfieldSnapshot capturePlayfield() {
  PlayfieldSnapshot s{};
  std::copy(ledgeX, ledgeX + ledgeCount, s.ledgeX);
  std::copy(ledgeY, ledgeY + ledgeCount, s.ledgeY);
  s.ballX = ballX;
  s.ballY = ballY;
  s.ballSpeedY = ballSpeedY;
  s.ballDriftX = ballDriftX;
  s.scrollY = scrollY;
  s.score = score;
  s.bestScore = bestScore;
  s.nextLedgeY = nextLedgeY;
  return s;
}

// The generator's state is not part of a snapshot, so steps repeated after a restore may place
// recycled ledges elsewhere.
void restorePlayfield(const PlayfieldSnapshot& s) {
  std::copy(s.ledgeX, s.ledgeX + ledgeCount, ledgeX);
  std::copy(s.ledgeY, s.ledgeY + ledgeCount, ledgeY);
  ballX = s.ballX;
  ballY = s.ballY;
  ballSpeedY = s.ballSpeedY;
  ballDriftX = s.ballDriftX;
  scrollY = s.scrollY;
  score = s.score;
  bestScore = s.bestScore;
  nextLedgeY = s.nextLedgeY;
}

PlayfieldFault checkPlayfield(const PlayfieldSnapshot& s) {
  for (int i = 0; i < ledgeCount; ++i) {
    if (s.ledgeY[i] < s.scrollY) return LedgeBelowView;
  }
  // Both start a game at 0 and grow by the same amount in advancePlayfield.
  if (s.score != s.scrollY) return ScoreNotScroll;
  if (s.nextLedgeY != *std::max_element(s.ledgeY, s.ledgeY + ledgeCount)) return NextLedgeNotHighest;

  // Recycling puts low indices above high ones, so index order is not height order. Once a copy is
  // sorted, comparing neighbours covers every pair.
  int heights[ledgeCount];
  std::copy(s.ledgeY, s.ledgeY + ledgeCount, heights);
  std::sort(heights, heights + ledgeCount);
  for (int i = 1; i < ledgeCount; ++i) {
    // Widened to 64 bits so that the difference of two extreme heights cannot overflow.
    if (static_cast<std::int64_t>(heights[i]) - heights[i - 1] < minLedgeGap) return LedgesTooClose;
  }

  for (int i = 0; i < ledgeCount; ++i) {
    if (!ledgeXInRange(s.ledgeX[i])) return LedgeXOutOfRange;
  }
  // Both bounds are allowed because the wrap places the ball exactly on -32 or 672.
  if (s.ballX < -ballRadius || s.ballX > fieldWidth + ballRadius) return BallXOutOfRange;
  if (s.bestScore < s.score) return BestScoreBelowScore;
  return PlayfieldOk;
}

PlayfieldFault checkPlayfieldStep(const PlayfieldSnapshot& before, const PlayfieldSnapshot& after,
                                  bool lost) {
  // The later state must be taken after fillPlayfield or resetPlayfield has run, since
  // advancePlayfield returns on a lost ball without laying out a new game.
  if (lost) {
    // The lost game's step ends before the best score is looked at.
    if (!isNewGame(after) || after.bestScore != before.bestScore) return NewGameWrong;
    return checkPlayfield(after);
  }

  const PlayfieldFault fault = checkPlayfield(after);
  if (fault != PlayfieldOk) return fault;
  if (after.scrollY < before.scrollY) return ScrollWentDown;
  if (after.bestScore != std::max(before.bestScore, after.score)) return BestScoreWrong;

  // Recycled ledges are exactly those the new view left below it; each goes,
  // in index order, at least 10 above the one placed before it.
  std::int64_t placedLast = before.nextLedgeY;
  for (int i = 0; i < ledgeCount; ++i) {
    // Old heights are held against the new scroll because a step scrolls first and recycles
    // afterwards.
    const bool belowView = before.ledgeY[i] < after.scrollY;
    if (!belowView) {
      if (after.ledgeY[i] != before.ledgeY[i] || after.ledgeX[i] != before.ledgeX[i]) {
        return WrongLedgesRecycled;
      }
      continue;
    }
    // With 690 placed last, the first recycled ledge must reach 700 or more, and the next one is
    // measured from wherever that one went.
    if (after.ledgeY[i] - placedLast < minLedgeGap) return RecycledLedgeTooLow;
    placedLast = after.ledgeY[i];
  }
  // When no ledge was recycled, placedLast is still the old nextLedgeY, which must then be
  // unchanged.
  if (after.nextLedgeY != placedLast) return WrongLedgesRecycled;
  return PlayfieldOk;
}

const char* playfieldFaultName(PlayfieldFault fault) {
  switch (fault) {
    case PlayfieldOk: return "ok";
    case LedgeBelowView: return "a ledge is below the view";
    case ScoreNotScroll: return "score differs from scrollY";
    case NextLedgeNotHighest: return "nextLedgeY is not the highest ledge";
    case LedgesTooClose: return "two ledges are less than 10 apart";
    case LedgeXOutOfRange: return "a ledge's x is outside 27 to 612";
    case BallXOutOfRange: return "ballX is outside -32 to 672";
    case BestScoreBelowScore: return "bestScore is below score";
    case BestScoreWrong: return "bestScore is not the larger of the old best and the score";
    case ScrollWentDown: return "scrollY went down without a new game";
    case WrongLedgesRecycled: return "the wrong ledges were recycled";
    case RecycledLedgeTooLow: return "a recycled ledge is less than 10 above the one before it";
    case NewGameWrong: return "a lost ball did not start a new game";
  }
  // Reached by a value outside the enumerators.
  return "unknown fault";
}
