// The game and its Wayland backend under the compositors players have, each
// in a private headless session started here: GNOME's mutter at 200 % and
// 100 %, KDE's KWin at 150 % (fractional, through a viewport) and at 200 %,
// sway at 200 % and 100 %, cage. In each: the backend's screen is the
// panel's pixels; the game's window gets no buffer before the compositor's
// first configure, and every buffer it attaches is the panel's pixels; its
// title is drawn where the same game draws it on an X server of that size;
// a scale changed while it runs is followed. Under sway and mutter (which
// take input here), with the pointer at rest in the middle of the panel,
// the ball falls straight down.
#include <algorithm>
#include <map>
#include <sstream>
#include <thread>

#include "harness/compositor.h"

namespace {

using namespace harness;

constexpr const char* gameTitle = "KwompGLES";

// The title on an X server of that size, as the X11 backend draws it.
const Image& x11Title(int width, int height) {
  static std::map<std::pair<int, int>, Image> pictures;
  Image& picture = pictures[{width, height}];
  if (!picture.empty()) return picture;
  XServer server;
  ServerOptions options;
  options.width = width;
  options.height = height;
  if (!server.start(options)) return picture;
  Game game = startGame(server);
  const Window window = waitForWindow(server.display(), WindowQuery{"VESKTRO", gameTitle, true});
  if (window && game.waitForSwaps(3))
    if (auto grabbed = grabWindow(server.display(), window)) picture = *grabbed;
  return picture;
}

struct SessionCase {
  const char* name;
  CompositorOptions options;
  int panelWidth, panelHeight;  // the panel's pixels: the buffer the game must draw
  const char* viewport;         // the viewport's destination, or null where none is used
  // Scales the output is changed to while the game runs, in turn.
  std::vector<int> scaleChanges;
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

CompositorOptions session(CompositorKind kind, int width, int height, int scale, int percent = 0) {
  CompositorOptions options;
  options.kind = kind;
  options.width = width;
  options.height = height;
  options.scale = scale;
  options.scalePercent = percent;
  return options;
}

class WaylandCompositors : public ::testing::TestWithParam<SessionCase> {};

// The backend alone: the screen it reports (what GetSystemMetrics says) is
// the panel's pixels.
std::string probeScreen(const Compositor& compositor) {
  Process probe;
  TempDir dir;
  ProcessOptions spawn;
  spawn.path = binDir() + "/kwomp_wayland_probe";
  spawn.args = {"--frames", "5"};
  spawn.env = compositor.clientEnvironment();
  spawn.unsetEnv = {"DISPLAY"};
  spawn.stdoutPath = dir.file("stdout");
  if (!probe.start(spawn) || probe.wait(15000ms).running()) return "the probe did not finish";
  std::istringstream lines(probe.stdoutText());
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("screen ")) return line.substr(7);
  return "no screen line: " + probe.stdoutText();
}

TEST_P(WaylandCompositors, NoBufferBeforeTheFirstConfigureThePanelsPixelsAndTheTitleAsOnX11) {
  const SessionCase& c = GetParam();
  Compositor compositor;
  if (!compositor.start(c.options)) GTEST_SKIP() << compositor.failure();
  const std::string panel = std::to_string(c.panelWidth) + " " + std::to_string(c.panelHeight);
  EXPECT_EQ(probeScreen(compositor), panel) << "the backend's screen";

  const Image& x11 = x11Title(c.panelWidth, c.panelHeight);
  ASSERT_FALSE(x11.empty()) << "no X11 title to compare with";
  const std::optional<Rect> x11Ink = inkBounds(x11, x11.bounds(), 80);
  ASSERT_TRUE(x11Ink);

  GameOptions options;
  options.env = {{"WAYLAND_DEBUG", "client"}};
  options.unsetEnv = {"DISPLAY"};
  Game game = startGame(compositor.clientEnvironment(), options);
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForSwaps(3, 15000ms)) << lastLines(game.process.stderrText()) << compositor.log();

  // The title as X11 draws it, at the panel's pixels.
  const auto titleAsOnX11 = [&](std::optional<Rect>* ink) {
    return game.frameWhere([&](const Image& frame) {
      *ink = inkBounds(frame, frame.bounds(), 80);
      return frame.width() == c.panelWidth && frame.height() == c.panelHeight && *ink == *x11Ink;
    });
  };
  std::optional<Rect> ink;
  const std::optional<Image> title = titleAsOnX11(&ink);
  ASSERT_TRUE(title) << "no frame";
  EXPECT_EQ(title->width(), c.panelWidth);
  EXPECT_EQ(title->height(), c.panelHeight);
  ASSERT_TRUE(ink) << "no title";
  EXPECT_EQ(*ink, *x11Ink);

  {
    for (const int scale : c.scaleChanges) {
      SCOPED_TRACE("scale changed to " + std::to_string(scale));
      ASSERT_TRUE(compositor.setOutputScale(scale));
      // Followed: the buffer scale is told, and the picture stays right.
      EXPECT_TRUE(waitUntil(
          [&] {
            const std::vector<int> scales = readSurfaceLog(game.process.stderrText()).bufferScales;
            return !scales.empty() && scales.back() == scale;
          },
          5000ms))
          << "the game did not take the new scale";
      titleAsOnX11(&ink);
      EXPECT_EQ(ink, x11Ink);
    }
  }

  const SurfaceLog log = readSurfaceLog(game.process.stderrText());
  EXPECT_TRUE(log.sawConfigure);
  EXPECT_EQ(log.attachesBeforeConfigure, 0) << "buffers attached before the first configure";
  ASSERT_FALSE(log.attachedSizes.empty());
  const int wrong = static_cast<int>(std::count_if(log.attachedSizes.begin(), log.attachedSizes.end(), [&](auto size) {
    return size != std::pair{c.panelWidth, c.panelHeight};
  }));
  EXPECT_EQ(wrong, 0) << "of " << log.attachedSizes.size() << " buffers were not " << panel << ", the first "
                      << log.attachedSizes.front().first << "x" << log.attachedSizes.front().second;
  EXPECT_EQ(log.lastViewport, c.viewport ? c.viewport : "") << "the viewport's destination";

  game.process.stop();
  std::cout << "[ observed ] " << c.name << ": screen " << panel << ", " << log.attachedSizes.size()
            << " buffers attached, all " << panel << ", none before the first configure; viewport "
            << (log.lastViewport.empty() ? "none" : log.lastViewport) << "; title ink " << *ink << "\n";
}

const SessionCase sessions[] = {
    // The user sets 100 % in GNOME's settings.
    {"MutterPhoneAt200", session(CompositorKind::Mutter, 720, 1440, 2), 720, 1440, nullptr, {1}},
    {"MutterDesktopAt100", session(CompositorKind::Mutter, 1920, 1080, 1), 1920, 1080, nullptr, {}},
    {"KWinDesktopAt150", session(CompositorKind::KWin, 1920, 1080, 1, 150), 1920, 1080, "1280 720", {}},
    // KWin says its whole-number scales through wp_fractional_scale_v1 too.
    {"KWinPhoneAt200", session(CompositorKind::KWin, 720, 1440, 2), 720, 1440, "360 720", {}},
    {"SwayPhoneAt200", session(CompositorKind::Sway, 720, 1440, 2), 720, 1440, nullptr, {1, 3, 2}},
    {"SwayDesktopAt100", session(CompositorKind::Sway, 1920, 1080, 1), 1920, 1080, nullptr, {2, 1}},
    {"Cage", session(CompositorKind::Cage, 1280, 720, 1), 1280, 720, nullptr, {}},
};

INSTANTIATE_TEST_SUITE_P(Sessions, WaylandCompositors, ::testing::ValuesIn(sessions),
                         [](const ::testing::TestParamInfo<SessionCase>& param) {
                           return std::string(param.param.name);
                         });

// With the pointer at rest in the middle of the panel the pointer source
// reads no tilt: the ball falls straight down. (The pointer's distance is
// measured from the screen's centre, so a screen of the wrong size steers
// the ball sideways.)
class WaylandCompositorsPointer : public ::testing::TestWithParam<CompositorKind> {};

TEST_P(WaylandCompositorsPointer, PointerAtRestInTheMiddleOfAPanelAt200TheBallFallsStraightDown) {
  Compositor sway;
  if (!sway.start(session(GetParam(), 720, 1440, 2))) GTEST_SKIP() << sway.failure();
  const int w = sway.logicalWidth(), h = sway.logicalHeight();
  // A keyboard on the seat for the whole session: under sway the key below
  // comes from a second one, whose going leaves the game its keyboard and
  // its focus (mutter's remote keyboard stays for the session).
  Process keyboard;
  if (GetParam() == CompositorKind::Sway) {
    ASSERT_TRUE(sway.startClient(keyboard, "wtype", {"-k", "Shift_L", "-s", "600000"}, "keyboard"));
  }
  ASSERT_TRUE(sway.movePointer(w / 2, h / 2));
  GameOptions options;
  options.env = {{"KWOMP_TILT_SOURCE", "pointer"}};
  options.unsetEnv = {"DISPLAY"};
  Game game = startGame(sway.clientEnvironment(), options);
  ASSERT_TRUE(game.started());
  ASSERT_TRUE(game.waitForSwaps(3, 15000ms)) << game.output() << sway.log();
  // The pointer moves over the game's window (it tells the pointer's place
  // only while the pointer is over it), comes to rest in the middle, and a
  // key starts the game.
  ASSERT_TRUE(sway.movePointer(w / 2 + 10, h / 2));
  ASSERT_TRUE(sway.movePointer(w / 2, h / 2));
  ASSERT_TRUE(sway.pressKey("Right"));
  // The game runs once its ledges show (the title's pulsing red is no ball).
  const std::optional<Image> running = game.frameWhere([](const Image& frame) { return countBlue(frame) > 500; });
  ASSERT_TRUE(running && countBlue(*running) > 500) << "the game did not start";
  std::optional<double> first, lowest, highest;
  int frames = 0;
  const double until = monotonicSeconds() + 3.0;
  while (monotonicSeconds() < until) {
    const std::optional<Image> frame = game.nextFrame();
    const std::optional<double> column = frame ? ballColumn(*frame) : std::nullopt;
    if (!column) continue;
    ++frames;
    if (!first) first = column;
    lowest = std::min(lowest.value_or(*column), *column);
    highest = std::max(highest.value_or(*column), *column);
  }
  ASSERT_GT(frames, 10) << "frames with a ball; " << game.swaps().size() << " presents in all\n" << game.output();
  // Where the ball crosses a ledge's glow the middle of its red moves by a
  // few pixels; a tilt of 150 mg (the pointer an eighth of the width off
  // the centre) takes it 75 pixels sideways in these 3 s.
  EXPECT_LE(*highest - *lowest, 12.0) << "the ball went sideways from column " << *first;
  std::cout << "[ observed ] " << compositorName(GetParam())
            << " 720x1440 at 200 %, pointer at rest in the middle: the ball's column stayed within " << *lowest
            << ".." << *highest << " over " << frames << " frames\n";
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandCompositorsPointer,
                         ::testing::Values(CompositorKind::Sway, CompositorKind::Mutter),
                         [](const ::testing::TestParamInfo<CompositorKind>& param) {
                           return param.param == CompositorKind::Sway ? std::string("Sway") : std::string("Mutter");
                         });

}  // namespace
