// The cost of one playfield step: a typical step with the ball in the air,
// and a step whose scroll recycles four ledges. Each iteration puts the same
// playfield back first; PlayfieldRestoreOnly measures that part alone.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/game.h"
#include "game/playfield.h"
#include "game/playfield_check.h"

namespace {

// A new game's ledges with the ball at the given height and speed.
PlayfieldSnapshot sceneWithBall(int y, int speed, float drift) {
  std::srand(1);
  fillPlayfield();
  ballY = y;
  ballSpeedY = speed;
  ballDriftX = drift;
  return capturePlayfield();
}

void runSteps(benchmark::State& state, const PlayfieldSnapshot& scene) {
  for (auto _ : state) {
    restorePlayfield(scene);
    stepPlayfield();
    benchmark::DoNotOptimize(ballX);
    benchmark::DoNotOptimize(ballY);
    benchmark::ClobberMemory();
  }
}

// Rising through the ledges: no landing, no scroll, no recycling.
void StepPlayfieldInTheAir(benchmark::State& state) { runSteps(state, sceneWithBall(300, 20, -0.7f)); }
BENCHMARK(StepPlayfieldInTheAir);

// Rising to 530: the view climbs to 180 and ledges 0 to 3 are recycled, two
// generator draws each.
void StepPlayfieldRecyclingFourLedges(benchmark::State& state) {
  runSteps(state, sceneWithBall(500, 30, 0.4f));
}
BENCHMARK(StepPlayfieldRecyclingFourLedges);

void PlayfieldRestoreOnly(benchmark::State& state) {
  const PlayfieldSnapshot scene = sceneWithBall(300, 20, -0.7f);
  for (auto _ : state) {
    restorePlayfield(scene);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PlayfieldRestoreOnly);

}  // namespace
