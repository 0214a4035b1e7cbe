// The playfield: the landing test, the bounce, the drift and its wrap, the
// game over, the scroll, the recycling of ledges and the best score, each as
// rows of one table of scenes; the recycling formula and the generator's
// draws; a new game; and long runs of random and steered games in which every
// rule must hold after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ostream>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/playfield.h"
#include "game/playfield_check.h"

namespace {

constexpr int unchecked = INT_MIN;

struct LedgeAt {
  int x;
  int y;
};

// A playfield to start a step from. Ledges not listed are parked well above
// everything, out of the ball's reach; score equals scrollY.
struct Scene {
  bool newGame = false;  // start from a new game instead (the fields below are ignored)
  int ballX = startBallX;
  int ballY = 300;
  int ballSpeedY = 0;
  float drift = 0.0f;
  int scrollY = 0;
  int bestScore = unchecked;  // unchecked: equal to the score
  std::vector<LedgeAt> ledges = {};
};

void lay(const Scene& scene) {
  if (scene.newGame) {
    std::srand(1);
    fillPlayfield();
    return;
  }
  int parkedFrom = scene.scrollY + 2000;
  for (const LedgeAt& ledge : scene.ledges) parkedFrom = std::max(parkedFrom, ledge.y + 2000);
  for (int i = 0; i < ledgeCount; ++i) {
    const bool listed = i < static_cast<int>(scene.ledges.size());
    ledgeX[i] = listed ? scene.ledges[i].x : startBallX;
    ledgeY[i] = listed ? scene.ledges[i].y : parkedFrom + ledgeSpacing * i;
  }
  nextLedgeY = *std::max_element(ledgeY, ledgeY + ledgeCount);
  ballX = scene.ballX;
  ballY = scene.ballY;
  ballSpeedY = scene.ballSpeedY;
  ballDriftX = scene.drift;
  scrollY = scene.scrollY;
  score = scene.scrollY;
  bestScore = scene.bestScore == unchecked ? scene.scrollY : scene.bestScore;
}

struct Expect {
  int ballX = unchecked;
  int ballY = unchecked;
  int ballSpeedY = unchecked;
  int scrollY = unchecked;
  int score = unchecked;
  int bestScore = unchecked;
};

struct StepCase {
  const char* name;
  Scene scene;
  // One letter per step: '-' nothing, 'B' the ball bounced, 'L' it was lost.
  const char* events;
  Expect expect;
};

const LedgeAt centreLedge{320, 200};  // landing line 232

const StepCase stepCases[] = {
    // A new game: ledge 0 catches the ball (100 >= 92, 90 < 92) and throws it
    // up at 40; the move follows at once, then gravity.
    {"FirstStepOfANewGameBouncesOnLedgeZero", {.newGame = true}, "B",
     {.ballX = 320, .ballY = 132, .ballSpeedY = 37, .scrollY = 0, .score = 0}},
    {"FirstBounceStartsScrollingAt357", {.newGame = true}, "B---------",
     {.ballY = 357, .ballSpeedY = 10, .scrollY = 7, .score = 7}},
    {"FirstBouncePeaksAt379", {.newGame = true}, "B-------------",
     {.ballY = 379, .ballSpeedY = -2, .scrollY = 29, .score = 29}},

    // Sideways reach: centres less than 59 apart.
    {"CaughtWithCentres58ToTheRight", {.ballX = 378, .ballY = 235, .ballSpeedY = -5, .ledges = {centreLedge}},
     "B", {.ballY = 272, .ballSpeedY = 37}},
    {"MissedWithCentres59ToTheRight", {.ballX = 379, .ballY = 235, .ballSpeedY = -5, .ledges = {centreLedge}},
     "-", {.ballY = 230, .ballSpeedY = -8}},
    {"CaughtWithCentres58ToTheLeft", {.ballX = 262, .ballY = 235, .ballSpeedY = -5, .ledges = {centreLedge}},
     "B", {.ballY = 272}},
    {"MissedWithCentres59ToTheLeft", {.ballX = 261, .ballY = 235, .ballSpeedY = -5, .ledges = {centreLedge}},
     "-", {.ballY = 230}},

    // Crossing the line going down, judged on the values at the step's start.
    {"StepEndingOnTheLineIsNotCaught", {.ballY = 237, .ballSpeedY = -5, .ledges = {centreLedge}}, "-",
     {.ballY = 232, .ballSpeedY = -8}},
    {"BallStartingOnTheLineIsCaughtNextStep", {.ballY = 237, .ballSpeedY = -5, .ledges = {centreLedge}}, "-B",
     {.ballY = 272, .ballSpeedY = 37}},
    {"RisingBallThroughALineIsNotCaught", {.ballY = 220, .ballSpeedY = 20, .ledges = {centreLedge}}, "-",
     {.ballY = 240, .ballSpeedY = 17}},
    {"HigherOfTwoCrossedLinesWinsListedFirst",
     {.ballY = 160, .ballSpeedY = -40, .ledges = {{320, 120}, {320, 100}}}, "B", {.ballY = 192}},
    {"HigherOfTwoCrossedLinesWinsListedLast",
     {.ballY = 160, .ballSpeedY = -40, .ledges = {{320, 100}, {320, 120}}}, "B", {.ballY = 192}},

    // The bounce speed falls by 1 for every 4000 of height, down to 4.
    {"LandingLine3999Gives40",
     {.ballY = 4000, .ballSpeedY = -5, .scrollY = 3800, .ledges = {{320, 3967}}}, "B",
     {.ballY = 4039, .ballSpeedY = 37}},
    {"LandingLine4000Gives39",
     {.ballY = 4001, .ballSpeedY = -5, .scrollY = 3800, .ledges = {{320, 3968}}}, "B",
     {.ballY = 4039, .ballSpeedY = 36}},
    {"LandingLine143999Gives5",
     {.ballY = 144000, .ballSpeedY = -5, .scrollY = 143800, .ledges = {{320, 143967}}}, "B",
     {.ballY = 144004, .ballSpeedY = 2}},
    {"LandingLine144000Gives4",
     {.ballY = 144001, .ballSpeedY = -5, .scrollY = 143800, .ledges = {{320, 143968}}}, "B",
     {.ballY = 144004, .ballSpeedY = 1}},

    // The drift's single-precision sum truncates toward zero.
    {"DriftOfMinus0033From320Gives319", {.ballX = 320, .drift = -0.033f}, "-", {.ballX = 319}},
    {"DriftOfPlus0033From320Stays320", {.ballX = 320, .drift = 0.033f}, "-", {.ballX = 320}},
    {"DriftOfPlus0033FromMinus5GivesMinus4", {.ballX = -5, .drift = 0.033f}, "-", {.ballX = -4}},
    // 600 + 0.99999994 rounds to 601 in single precision (a double sum gives 600).
    {"DriftSumIsSinglePrecision", {.ballX = 600, .drift = 0.99999994f}, "-", {.ballX = 601}},

    // The wrap, and the largest drift a 16-bit reading gives either way.
    {"Minus33WrapsTo672", {.ballX = 0, .drift = -33.0f}, "-", {.ballX = 672}},
    {"Minus32Stays", {.ballX = 0, .drift = -32.0f}, "-", {.ballX = -32}},
    {"673WrapsToMinus32", {.ballX = 640, .drift = 33.0f}, "-", {.ballX = -32}},
    {"672Stays", {.ballX = 640, .drift = 32.0f}, "-", {.ballX = 672}},
    {"LargestRightDriftFrom672Wraps", {.ballX = 672, .drift = 1092.2667f}, "-", {.ballX = -32}},
    {"LargestLeftDriftFromMinus32Wraps", {.ballX = -32, .drift = -1092.2667f}, "-", {.ballX = 672}},

    // Game over once the centre is more than 32 below the view; the lost
    // step ends before gravity.
    {"Minus32BelowTheViewGoesOn", {.ballY = 978, .ballSpeedY = -10, .scrollY = 1000}, "-",
     {.ballY = 968, .ballSpeedY = -13, .scrollY = 1000}},
    {"Minus33BelowTheViewIsLost", {.ballY = 977, .ballSpeedY = -10, .scrollY = 1000}, "L",
     {.ballY = 967, .ballSpeedY = -10, .scrollY = 1000, .score = 1000}},

    // The scroll keeps the centre at most 350 above the view; the score
    // grows by exactly what the view rose.
    {"350AboveTheViewDoesNotScroll", {.ballY = 840, .ballSpeedY = 10, .scrollY = 500}, "-",
     {.ballY = 850, .scrollY = 500, .score = 500}},
    {"351AboveTheViewScrollsBy1", {.ballY = 841, .ballSpeedY = 10, .scrollY = 500}, "-",
     {.ballY = 851, .scrollY = 501, .score = 501}},

    // The best score follows the score only when the score passes it.
    {"BestScoreRisesWithTheScore", {.ballY = 841, .ballSpeedY = 10, .scrollY = 500}, "-",
     {.score = 501, .bestScore = 501}},
    {"BestScoreEqualToTheScoreStays", {.ballY = 841, .ballSpeedY = 10, .scrollY = 500, .bestScore = 501},
     "-", {.score = 501, .bestScore = 501}},
    {"BestScoreAboveTheScoreStays", {.ballY = 841, .ballSpeedY = 10, .scrollY = 500, .bestScore = 9000},
     "-", {.score = 501, .bestScore = 9000}},
    {"LostGameLeavesTheBestScore", {.ballY = 977, .ballSpeedY = -10, .scrollY = 1000, .bestScore = 1500},
     "L", {.bestScore = 1500}},
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class PlayfieldStep : public testing::TestWithParam<StepCase> {};

TEST_P(PlayfieldStep, EndsAsExpected) {
  const StepCase& c = GetParam();
  lay(c.scene);
  for (const char* e = c.events; *e != '\0'; ++e) {
    SCOPED_TRACE(testing::Message() << "step " << (e - c.events + 1));
    const PlayfieldSnapshot before = capturePlayfield();
    const StepResult result = advancePlayfield();
    EXPECT_EQ(result.bounced, *e == 'B');
    EXPECT_EQ(result.lost, *e == 'L');
    if (result.lost) break;
    EXPECT_STREQ(playfieldFaultName(checkPlayfieldStep(before, capturePlayfield(), false)), "ok");
  }
  const Expect& x = c.expect;
  const struct {
    const char* name;
    int actual;
    int expected;
  } fields[] = {{"ballX", ballX, x.ballX},       {"ballY", ballY, x.ballY},
                {"ballSpeedY", ballSpeedY, x.ballSpeedY}, {"scrollY", scrollY, x.scrollY},
                {"score", score, x.score},       {"bestScore", bestScore, x.bestScore}};
  for (const auto& f : fields) {
    if (f.expected != unchecked) {
      EXPECT_EQ(f.actual, f.expected) << f.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scenes, PlayfieldStep, testing::ValuesIn(stepCases),
                         [](const testing::TestParamInfo<StepCase>& row) { return std::string(row.param.name); });

struct GapCase {
  int lastLedgeY;
  int scroll;
  int r;
  int gap;
};

TEST(RecycleGap, FollowsTheHeightAndTheViewWithTruncatingDivisions) {
  const GapCase cases[] = {
      {690, 0, 30, 10},             // a view at the bottom: the least gap
      {690, 100, 30, 13},           // q = -3240000 / 4010 = -807, not -808
      {10000, 10000, 30, 157},      // near 10 000: 157 to 222
      {10000, 10000, 49, 222},
      {20000, 20000, 30, 217},      // near 20 000: 217 to 289
      {20000, 20000, 49, 289},
      {143969, 143000, 49, 15},     // o = 5 still
      {143970, 143000, 49, 10},     // o at its floor of 4: exactly 10
      {50000000, 50000000, 49, 10},
      {690, 50000000, 49, 820},     // r x scroll beyond 32 bits stays defined,
      {690, 134217728, 32, 820},    // even where its low 32 bits are 0,
      {690, 134180228, 32, 820},    // or would make the divisor 0
      {690, INT_MAX, 49, 820},
  };
  for (const GapCase& c : cases) {
    EXPECT_EQ(recycleGap(c.lastLedgeY, c.scroll, c.r), c.gap)
        << "last ledge " << c.lastLedgeY << ", view " << c.scroll << ", r " << c.r;
  }
  EXPECT_EQ(bounceSpeed(INT_MAX), 4);
}

// A seed whose first and third draws are 0 mod 20, so that two recycled
// ledges both get r = 30.
unsigned seedForTwoLeastGaps() {
  for (unsigned seed = 1;; ++seed) {
    std::srand(seed);
    const int first = std::rand();
    std::rand();
    if (first % 20 == 0 && std::rand() % 20 == 0) return seed;
  }
}

TEST(RecycleStep, MovesLedgesBelowTheViewInIndexOrderWithGapThenXDraws) {
  // Ledges 0 and 1 fall below the view when it rises to 100; the rest
  // stand 310 to 690, every 20.
  Scene scene{.ballY = 440, .ballSpeedY = 10, .ledges = {{100, 60}, {500, 90}}};
  for (int i = 2; i < ledgeCount; ++i) scene.ledges.push_back({320, 690 - 20 * (ledgeCount - 1 - i)});
  lay(scene);
  ASSERT_EQ(nextLedgeY, 690);
  const PlayfieldSnapshot before = capturePlayfield();

  const unsigned seed = seedForTwoLeastGaps();
  std::srand(seed);
  std::rand();
  const int firstX = std::rand() % 586 + 27;
  std::rand();
  const int secondX = std::rand() % 586 + 27;

  std::srand(seed);
  advancePlayfield();
  EXPECT_EQ(scrollY, 100);
  EXPECT_EQ(ledgeY[0], 703);  // 690 + 820 - 807
  EXPECT_EQ(ledgeX[0], firstX);
  EXPECT_EQ(ledgeY[1], 716);  // the second starts from the first: 703 + 820 - 807
  EXPECT_EQ(ledgeX[1], secondX);
  EXPECT_EQ(nextLedgeY, 716);
  EXPECT_STREQ(playfieldFaultName(checkPlayfieldStep(before, capturePlayfield(), false)), "ok");
}

TEST(NewGame, LaysOutTheBallAndLedgesFromTheReseededGeneratorAndLeavesTheRestAlone) {
  GameScreen = Game;
  PlayState = Paused;
  bestScore = 4321;
  lay({.ballX = 7, .ballY = 9999, .ballSpeedY = 55, .drift = 3.5f, .scrollY = 800, .bestScore = 4321});

  std::srand(77);
  std::srand(static_cast<unsigned>(std::rand()));
  int expectedX[ledgeCount] = {320};
  for (int i = 1; i < ledgeCount; ++i) expectedX[i] = std::rand() % 586 + 27;

  std::srand(77);
  resetPlayfield();
  for (int i = 0; i < ledgeCount; ++i) {
    EXPECT_EQ(ledgeX[i], expectedX[i]) << "ledge " << i;
    EXPECT_EQ(ledgeY[i], 60 + 30 * i) << "ledge " << i;
  }
  EXPECT_EQ(ballX, 320);
  EXPECT_EQ(ballY, 100);
  EXPECT_EQ(ballSpeedY, -10);
  EXPECT_EQ(ballDriftX, 0.0f);
  EXPECT_EQ(scrollY, 0);
  EXPECT_EQ(score, 0);
  EXPECT_EQ(nextLedgeY, 690);
  EXPECT_EQ(bestScore, 4321);
  EXPECT_EQ(GameScreen, Game);
  EXPECT_EQ(PlayState, Paused);
  EXPECT_STREQ(playfieldFaultName(checkPlayfield(capturePlayfield())), "ok");
  GameScreen = Title;
  PlayState = Running;
}

TEST(StepPlayfield, LostBallWaitsASecondThenStartsANewGameKeepingTheBestScore) {
  GameScreen = Game;
  PlayState = Running;
  lay({.ballY = 977, .ballSpeedY = -10, .scrollY = 1000, .bestScore = 2500});
  const PlayfieldSnapshot before = capturePlayfield();
  const auto start = std::chrono::steady_clock::now();
  stepPlayfield();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(gameOverWaitMs));
  EXPECT_STREQ(playfieldFaultName(checkPlayfieldStep(before, capturePlayfield(), true)), "ok");
  EXPECT_EQ(bestScore, 2500);
  EXPECT_EQ(GameScreen, Game);  // the game goes on at once
  EXPECT_EQ(PlayState, Running);
  GameScreen = Title;
}

TEST(StepPlayfield, LandingStepMatchesTheArithmeticAlone) {
  lay({.newGame = true});
  stepPlayfield();  // starts the bounce sound; with no sound device it is silent
  EXPECT_EQ(ballY, 132);
  EXPECT_EQ(ballSpeedY, 37);
}

// The drift a sensor reading gives: (reading x 0.1) x -0.33333334 in single
// precision, so about -1092 to +1092 for a 16-bit reading.
float driftForReading(int reading) {
  return static_cast<float>(reading) * 0.1f * -0.33333334f;
}

// Runs one game step by step with the given choice of drift, checking every
// rule after every step; false once a rule breaks. The game ends when the
// ball is lost or after maxSteps.
template <typename ChooseDrift>
bool playGame(ChooseDrift chooseDrift, int maxSteps, int& highest) {
  fillPlayfield();
  PlayfieldFault fault = checkPlayfield(capturePlayfield());
  if (fault != PlayfieldOk) {
    ADD_FAILURE() << "new game: " << playfieldFaultName(fault);
    return false;
  }
  for (int step = 0; step < maxSteps; ++step) {
    ballDriftX = chooseDrift();
    const PlayfieldSnapshot before = capturePlayfield();
    const StepResult result = advancePlayfield();
    if (result.lost) fillPlayfield();
    fault = checkPlayfieldStep(before, capturePlayfield(), result.lost);
    if (fault != PlayfieldOk) {
      ADD_FAILURE() << "step " << step << " from ball (" << before.ballX << ", " << before.ballY
                    << ") speed " << before.ballSpeedY << " drift " << before.ballDriftX << " view "
                    << before.scrollY << ": " << playfieldFaultName(fault);
      return false;
    }
    if (result.lost) return true;
    highest = std::max(highest, score);
  }
  return true;
}

TEST(LongRuns, RandomDriftsOverTheSensorsWholeRangeKeepEveryRuleForThousandsOfGames) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> reading(-32768, 32767);
  std::uniform_int_distribution<int> span(1, 60);
  std::srand(12345);
  int highest = 0;
  long steps = 0;
  constexpr int games = 6000;
  for (int game = 0; game < games; ++game) {
    // Three kinds of player: a new reading every step, a tilt held for a
    // while, and the sensor's extremes held.
    const int kind = game % 3;
    int held = 0;
    int left = 0;
    auto chooseDrift = [&]() {
      ++steps;
      if (kind == 0) return driftForReading(reading(random));
      if (left-- <= 0) {
        left = span(random);
        held = kind == 1 ? reading(random) : (reading(random) < 0 ? -32768 : 32767);
      }
      return driftForReading(held);
    };
    ASSERT_TRUE(playGame(chooseDrift, 100000, highest)) << "game " << game;
  }
  RecordProperty("steps", static_cast<int>(steps));
  RecordProperty("highestScore", highest);
}

// A player who sees where the ball will be after this step and steers it
// over the highest ledge it would then cross going down.
float steeredDrift(std::mt19937& random) {
  const PlayfieldSnapshot now = capturePlayfield();
  const unsigned seed = static_cast<unsigned>(random());
  std::srand(seed);
  ballDriftX = 0.0f;
  advancePlayfield();
  const PlayfieldSnapshot next = capturePlayfield();
  restorePlayfield(now);
  std::srand(seed);  // the real step draws what the look-ahead drew

  int target = -1;
  for (int i = 0; i < ledgeCount; ++i) {
    const int line = next.ledgeY[i] + ballRadius;
    if (next.ballY >= line && next.ballY + next.ballSpeedY < line &&
        (target < 0 || line > next.ledgeY[target] + ballRadius)) {
      target = i;
    }
  }
  return target < 0 ? 0.0f : static_cast<float>(next.ledgeX[target] - now.ballX);
}

TEST(LongRuns, SteeredGamesClimbToTheCeilingAndKeepEveryRule) {
  std::mt19937 random(7);
  std::srand(4242);
  int highest = 0;
  for (int game = 0; game < 20; ++game) {
    ASSERT_TRUE(playGame([&]() { return steeredDrift(random); }, 20000, highest)) << "game " << game;
  }
  RecordProperty("highestScore", highest);
  // A perfect player climbs far, but the gaps outgrow the bounce long before
  // the bounce speed reaches its floor at 144 000, let alone heights where
  // 32-bit arithmetic would run out.
  EXPECT_GT(highest, 15000);
  EXPECT_LT(highest, 144000);
}

}  // namespace
