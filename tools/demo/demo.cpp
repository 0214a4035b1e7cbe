// Plays Kwomp on a private X server with a scripted tilt and scripted taps,
// and writes pictures of the title, the game in play and the pause screen,
// plus one strip of all three. For machines without a display.
//
//   kwomp_demo OUTPUT_FOLDER
#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "harness/core.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The pictures side by side on black, with a gap between them.
Image strip(const std::vector<Image>& pictures) {
  constexpr int gap = 16;
  int width = gap, height = 0;
  for (const Image& p : pictures) {
    width += p.width() + gap;
    height = std::max(height, p.height());
  }
  Image out(width, height + 2 * gap);
  int x0 = gap;
  for (const Image& p : pictures) {
    for (int y = 0; y < p.height(); ++y)
      for (int x = 0; x < p.width(); ++x) out.set(x0 + x, gap + y, p.at(x, y));
    x0 += p.width() + gap;
  }
  return out;
}

bool save(const Image& image, const std::string& path) {
  if (!writePng(image, path)) {
    std::fprintf(stderr, "demo: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];

  // The game runs as a player starts it, without the swap recorder, so no
  // frames are counted.
  Play play;
  PlayOptions options;
  options.game.recordSwaps = false;
  options.frames = 0;
  if (!startPlay(play, options)) {
    std::fprintf(stderr, "demo: the game did not start\n");
    return 1;
  }
  Game& game = play.game;
  Display* dpy = play.display();

  std::vector<Image> pictures;
  auto grab = [&](const char* name) {
    std::optional<Image> picture = play.picture();
    if (!picture) return false;
    pictures.push_back(*picture);
    return save(*picture, out + "/" + name);
  };

  std::this_thread::sleep_for(1500ms);
  if (!grab("kwomp-title.png")) return 1;

  // A tap starts the game; then the player tilts right, left, right.
  tap(dpy, 240, 400);
  const int tilts[] = {250, -250, 150, -100};
  for (int t : tilts) {
    game.setTilt(t);
    std::this_thread::sleep_for(900ms);
  }
  if (!grab("kwomp-play.png")) return 1;

  tap(dpy, 240, 400);
  std::this_thread::sleep_for(900ms);
  if (!grab("kwomp-pause.png")) return 1;

  if (!save(strip(pictures), out + "/kwomp-strip.png")) return 1;
  pressKey(dpy, XK_Return);
  game.process.wait(3000ms);
  std::printf("%s/kwomp-strip.png\n", out.c_str());
  return 0;
}
