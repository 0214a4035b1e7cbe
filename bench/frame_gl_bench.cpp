// The program's drawing on a real 480 x 640 Mesa context: renderFrame of the
// title and of a running game (each presents with eglSwapBuffers), drawText
// of the score's " %d", and loadTextures.
//
// The window and context come through the platform and the program's own
// start-up (createContext, initGame), on $DISPLAY when it is set and else on
// a private Xvfb started through the tests' harness, so the benchmarks run
// headless. The tilt sensor reads a file, as in bench/compare.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <memory>
#include <string>

#include "app/gles_app.h"
#include "game/frame.h"
#include "game/game.h"
#include "game/playfield.h"
#include "game/playfield_check.h"
#include "gfx/context.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "harness/core.h"
#include "platform/win_base.h"
#include "platform/win_user.h"

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;

double monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The game's context on its own window, made once per process.
struct GlGame {
  std::unique_ptr<harness::XServer> server;
  std::unique_ptr<harness::TempDir> dir;
  GlesApp gles;
  HWND window = nullptr;
  bool ready = false;
  double firstInitGameMs = 0;
};

GlGame& glGame() {
  static GlGame* game = [] {
    auto* g = new GlGame;
    const char* display = getenv("DISPLAY");
    if (!display || !*display) {
      g->server = std::make_unique<harness::XServer>();
      harness::ServerOptions options;
      options.width = kWidth;
      options.height = kHeight;
      if (!g->server->start(options)) return g;
      setenv("DISPLAY", g->server->displayName().c_str(), 1);
      unsetenv("WAYLAND_DISPLAY");  // the private X server, even in a Wayland session
    }
    g->dir = std::make_unique<harness::TempDir>();
    const std::string tilt = g->dir->file("tilt");
    harness::writeTextFile(tilt, "30\n");
    setenv("KWOMP_TILT_SOURCE", ("file:" + tilt).c_str(), 1);

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KwompBench";
    if (!RegisterClassW(&wc)) return g;
    g->window = CreateWindowExW(0, wc.lpszClassName, L"kwomp bench", WS_POPUP | WS_VISIBLE, 0, 0, kWidth,
                                kHeight, nullptr, nullptr, wc.hInstance, nullptr);
    if (!g->window || !createContext(g->gles, g->window)) return g;
    // The program's own initialisation, timed: its loadTextures is the
    // first one in the process.
    const double start = monotonicMs();
    if (!initGame(g->gles, g->window) || !textFont) return g;
    g->firstInitGameMs = monotonicMs() - start;
    g->ready = true;
    return g;
  }();
  return *game;
}

bool setUp(benchmark::State& state) {
  if (glGame().ready) return true;
  state.SkipWithError("no GL context (Xvfb, the window, the context or the game's initialisation failed)");
  return false;
}

// The title screen: the credit line and ten pulsing title words, presented.
void RenderFrameTitle(benchmark::State& state) {
  if (!setUp(state)) return;
  GameScreen = Title;
  PlayState = Running;
  for (auto _ : state) renderFrame(glGame().gles);
}
BENCHMARK(RenderFrameTitle)->Unit(benchmark::kMicrosecond);

// A running game: the tilt read, one playfield step with the ball in the
// air, the 22 ledges, the ball and the score, presented. The same playfield
// is put back before each frame (a copy of its plain variables).
void RenderFrameRunningGame(benchmark::State& state) {
  if (!setUp(state)) return;
  resetPlayfield();
  ballY = 300;
  ballSpeedY = 20;
  score = 12345;
  const PlayfieldSnapshot scene = capturePlayfield();
  GameScreen = Game;
  PlayState = Running;
  for (auto _ : state) {
    restorePlayfield(scene);
    renderFrame(glGame().gles);
  }
  GameScreen = Title;
}
BENCHMARK(RenderFrameRunningGame)->Unit(benchmark::kMicrosecond);

// The score as the game scene draws it, " %d" of a five-digit score: the
// format, one bind and six indexed draws. What the draws queue is
// rasterized when the driver's scene fills and, outside the timing, every
// 256 texts.
void DrawTextScore(benchmark::State& state) {
  if (!setUp(state)) return;
  applyCamera();
  glPushMatrix();
  applyTextTransform(0.6f);
  beginText();
  int value = 12345;
  int sinceFinish = 0;
  for (auto _ : state) {
    textFont->drawText(0, 0, " %d", value);
    if (++sinceFinish == 256) {
      state.PauseTiming();
      glFinish();
      sinceFinish = 0;
      state.ResumeTiming();
    }
  }
  glFinish();
  glPopMatrix();
}
BENCHMARK(DrawTextScore)->Unit(benchmark::kNanosecond);

// The three textures made again from the embedded bitmaps (decode, 5-6-5
// conversion, upload; with the highest level set to 0 where the driver
// allows it, the automatic mipmap generation makes no levels). Deleting them
// again is not timed. first_init_game_ms is the program's initialisation
// (initGame) in this process, with its first loadTextures, where a driver
// that generated levels would prepare its mipmap pass once.
void LoadTextures(benchmark::State& state) {
  if (!setUp(state)) return;
  state.counters["first_init_game_ms"] = glGame().firstInitGameMs;
  for (auto _ : state) {
    state.PauseTiming();
    glDeleteTextures(3, TextureSet);
    glFinish();
    state.ResumeTiming();
    loadTextures();
  }
  glFinish();
  // The font draws with whatever name the last load gave its texture.
  textFont->texture = TextureSet[2];
}
BENCHMARK(LoadTextures)->Unit(benchmark::kMicrosecond);

}  // namespace
