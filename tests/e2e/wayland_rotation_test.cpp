// A phone turned sideways: phoc turns its output (as Phosh does when the
// phone is held sideways), and the game's picture stays upright on the
// panel, drawn at the panel's own 720 x 1440 and handed to the compositor
// with the output's transform, at 90, 180 and 270 and back. Taps land on
// the pixels the panel shows under them.
#include <algorithm>
#include <sstream>

#include "harness/compositor.h"

namespace {

using namespace harness;

CompositorOptions phone() {
  CompositorOptions options;
  options.width = 720;
  options.height = 1440;
  options.scale = 2;
  return options;
}

// The panel's own pixels from a picture of the output's layout (grim's),
// for an output turned by `degrees` counter-clockwise (wl_output's
// transforms): the picture turned back.
Image panelPixels(const Image& layout, int degrees) {
  const bool sideways = degrees == 90 || degrees == 270;
  const int width = sideways ? layout.height() : layout.width();
  const int height = sideways ? layout.width() : layout.height();
  Image panel(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int lx = x, ly = y;
      if (degrees == 90) {
        lx = layout.width() - 1 - y;
        ly = x;
      } else if (degrees == 180) {
        lx = layout.width() - 1 - x;
        ly = layout.height() - 1 - y;
      } else if (degrees == 270) {
        lx = y;
        ly = layout.height() - 1 - x;
      }
      panel.set(x, y, layout.at(lx, ly));
    }
  return panel;
}

// Pictures until one, turned back, satisfies `good`; the last one otherwise.
std::optional<Image> panelWhere(Compositor& phoc, int degrees, const std::function<bool(const Image&)>& good) {
  std::optional<Image> panel;
  waitUntil(
      [&] {
        const std::optional<Image> picture = phoc.screenshot();
        panel = picture ? std::optional<Image>(panelPixels(*picture, degrees)) : std::nullopt;
        return panel && good(*panel);
      },
      5000ms, 50ms);
  return panel;
}

TEST(WaylandRotation, TheTitleStaysUprightOnThePanelWhicheverWayTheOutputTurns) {
  Compositor phoc;
  if (!phoc.start(phone())) GTEST_SKIP() << phoc.failure();
  if (findProgram("wlr-randr").empty()) GTEST_SKIP() << "wlr-randr is not installed (scripts/setup)";
  GameOptions options;
  options.env = {{"WAYLAND_DEBUG", "client"}};
  options.unsetEnv = {"DISPLAY"};
  Game game = startGame(phoc.clientEnvironment(), options);
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForSwaps(3)) << game.output() << phoc.log();
  // The pointer over the game, which hides it.
  ASSERT_TRUE(phoc.movePointer(phoc.logicalWidth() / 2, phoc.logicalHeight() - 1));

  // The title upright: where the game itself draws it.
  const std::optional<Image> drawn = game.nextFrame();
  ASSERT_TRUE(drawn);
  const std::optional<Rect> upright = inkBounds(*drawn, drawn->bounds(), 80);
  ASSERT_TRUE(upright) << "no title";

  std::ostringstream seen;
  for (const int degrees : {0, 90, 180, 270, 0}) {
    SCOPED_TRACE("output turned " + std::to_string(degrees));
    ASSERT_TRUE(phoc.setOutputTransform(degrees));
    std::optional<Rect> ink;
    const std::optional<Image> panel = panelWhere(phoc, degrees, [&](const Image& p) {
      ink = inkBounds(p, p.bounds(), 80);
      return p.width() == 720 && p.height() == 1440 && ink == upright;
    });
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 720);
    EXPECT_EQ(panel->height(), 1440);
    EXPECT_EQ(ink, upright) << "the title on the panel";
    // The game still draws the panel's 720 x 1440.
    const std::optional<Image> frame = game.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width(), 720);
    EXPECT_EQ(frame->height(), 1440);
    if (ink) seen << " " << degrees << ": " << *ink;
    if (::testing::Test::HasFailure() && panel)
      writePng(*panel, "/tmp/kwomp-rotation-" + std::to_string(degrees) + ".png");
  }
  EXPECT_TRUE(game.process.running());
  // Every buffer it handed the compositor was the panel's 720 x 1440, told
  // each transform in turn.
  const SurfaceLog log = readSurfaceLog(game.process.stderrText());
  ASSERT_FALSE(log.attachedSizes.empty());
  EXPECT_EQ(std::count(log.attachedSizes.begin(), log.attachedSizes.end(), std::pair{720, 1440}),
            static_cast<long>(log.attachedSizes.size()))
      << "buffers of another size";
  std::vector<int> told = log.bufferTransforms;
  told.erase(std::unique(told.begin(), told.end()), told.end());
  EXPECT_EQ(told, (std::vector<int>{0, 1, 2, 3, 0})) << "the transforms told, in turn";
  std::cout << "[ observed ] the title on the panel, upright " << *upright << ";" << seen.str() << "\n";
}

// Taps on the panel (the harness's pointer is mapped to the output and
// turns with it, as a phone's touch screen does) arrive where the panel
// shows the buffer's pixels under them, whichever way the output is turned:
// the compositor hands the window positions in the turned layout's units,
// and the backend turns them back.
TEST(WaylandRotation, ATapLandsOnTheBufferPixelsThePanelShowsUnderIt) {
  Compositor phoc;
  if (!phoc.start(phone())) GTEST_SKIP() << phoc.failure();
  if (findProgram("wlr-randr").empty()) GTEST_SKIP() << "wlr-randr is not installed (scripts/setup)";
  TempDir dir;
  Process probe;
  ASSERT_TRUE(probe.start(ProcessOptions{.path = binDir() + "/kwomp_wayland_probe",
                                         .env = phoc.clientEnvironment(),
                                         .unsetEnv = {"DISPLAY"},
                                         .stdoutPath = dir.file("stdout")}));
  ASSERT_TRUE(waitUntil([&] { return probe.stdoutText().find("exposed") != std::string::npos; }, 10000ms));
  struct Point {
    int x, y;  // on the panel, logical units
  };
  for (const int degrees : {90, 180, 270, 0}) {
    SCOPED_TRACE("output turned " + std::to_string(degrees));
    const auto laidOut = [&] {
      const std::string text = probe.stdoutText();
      int n = 0;
      for (std::size_t at = text.find("configured "); at != std::string::npos; at = text.find("configured ", at + 1))
        ++n;
      return n;
    };
    const int before = laidOut();
    ASSERT_TRUE(phoc.setOutputTransform(degrees));
    // The window laid out for the turned output: its geometry told again.
    ASSERT_TRUE(waitUntil([&] { return laidOut() > before; }, 5000ms)) << probe.stdoutText();
    for (const Point p : {Point{40, 100}, Point{300, 650}}) {
      // NOTE: phoc takes a moment after turning its output before it maps
      // the pointer onto the new layout; a tap it puts nowhere is tapped again.
      int bx = -1, by = -1;
      ASSERT_TRUE(waitUntil(
          [&] {
            const std::size_t seen = probe.stdoutText().size();
            if (!phoc.tap(p.x, p.y)) return false;
            return waitUntil(
                [&] {
                  const std::string text = probe.stdoutText().substr(seen);
                  const std::size_t at = text.find("button down ");
                  if (at == std::string::npos) return false;
                  std::istringstream(text.substr(at + 12)) >> bx >> by;
                  return true;
                },
                500ms);
          },
          10000ms, 0ms))
          << probe.stdoutText();
      EXPECT_NEAR(bx, p.x * 2, 2);
      EXPECT_NEAR(by, p.y * 2, 2);
      std::cout << "[ observed ] turned " << degrees << ": a tap at the panel's (" << p.x << ", " << p.y
                << ") arrived at buffer (" << bx << ", " << by << ")\n";
    }
  }
}

}  // namespace
