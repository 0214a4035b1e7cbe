// The Wayland display backend alone, driven through its table by
// kwomp_wayland_probe in a headless phoc: the window full screen at the
// panel's own pixels at scale 1 and 2, positions of taps and the pointer in
// buffer pixels, keys as key symbols with the compositor's key repeat, one
// copy per user (a stale socket taken over, copies started together
// settling on one, the running copy brought to the front), whether the
// window is seen (covered by another full-screen window; never while it
// shows, also when it presents nothing, under phoc, sway, KWin and mutter),
// and a killed compositor ending the program with 0 at once.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "harness/compositor.h"

namespace {

using namespace harness;

const std::string probeAppId = "org.example.probe";

struct Probe {
  Process process;
  TempDir dir;
  std::string output() const { return process.stdoutText() + process.stderrText(); }
  bool saw(const std::string& line) const {
    std::istringstream lines(process.stdoutText());
    for (std::string l; std::getline(lines, l);)
      if (l == line) return true;
    return false;
  }
  bool waitFor(const std::string& line, Millis timeout = 10000ms) const {
    return waitUntil([&] { return saw(line); }, timeout);
  }
};

std::unique_ptr<Probe> startProbe(const Compositor& session, const std::vector<std::string>& args) {
  auto probe = std::make_unique<Probe>();
  ProcessOptions spawn;
  spawn.path = binDir() + "/kwomp_wayland_probe";
  spawn.args = args;
  spawn.env = session.clientEnvironment();
  spawn.unsetEnv = {"DISPLAY", "XDG_ACTIVATION_TOKEN"};
  spawn.stdoutPath = probe->dir.file("stdout");
  spawn.stderrPath = probe->dir.file("stderr");
  EXPECT_TRUE(probe->process.start(spawn));
  return probe;
}

CompositorOptions panel(int scale) {
  CompositorOptions options;
  options.width = 720;
  options.height = 1440;
  options.scale = scale;
  return options;
}

bool near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8; }

class WaylandBackendPanel : public ::testing::TestWithParam<int> {};

TEST_P(WaylandBackendPanel, FullScreenInThePanelsPixelsWithTapsPointerAndKeysInBufferPixels) {
  const int scale = GetParam();
  Compositor phoc;
  if (!phoc.start(panel(scale))) GTEST_SKIP() << phoc.failure();
  auto probe = startProbe(phoc, {"--class", probeAppId, "--colour", "2040c0"});
  ASSERT_TRUE(probe->waitFor("configured 0 0 720 1440")) << probe->output() << phoc.log();
  EXPECT_TRUE(probe->saw("screen 720 1440")) << probe->output();

  const std::optional<Toplevel> toplevel = phoc.waitForToplevel("KwompGLES", probeAppId);
  ASSERT_TRUE(toplevel) << probe->output();
  EXPECT_TRUE(toplevel->fullscreen) << *toplevel;
  EXPECT_EQ(toplevel->outputs, std::vector<std::string>{"HEADLESS-1"}) << *toplevel;

  // Every pixel of the panel is the window's: the pointer over it shows no
  // cursor (the compositor would draw one into its pictures).
  ASSERT_TRUE(phoc.movePointer(phoc.logicalWidth() / 2, phoc.logicalHeight() / 3));
  EXPECT_TRUE(probe->waitFor("pointer 360 " + std::to_string(phoc.logicalHeight() / 3 * scale)))
      << probe->output();
  const Rgb clear{0x20, 0x40, 0xc0};
  auto otherPixels = [&](const Image& image) {
    int other = 0;
    for (int y = 0; y < image.height(); y += 5)
      for (int x = 0; x < image.width(); x += 5) other += near(image.at(x, y), clear) ? 0 : 1;
    return other;
  };
  // The compositor draws the change of cursor with its next frame.
  std::optional<Image> picture;
  EXPECT_TRUE(waitUntil(
      [&] {
        picture = phoc.screenshot();
        return picture && otherPixels(*picture) == 0;
      },
      5000ms, 100ms))
      << (picture ? otherPixels(*picture) : -1) << " sampled pixels not of the window's colour";
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 720);
  EXPECT_EQ(picture->height(), 1440);

  // A tap at a logical position arrives at that position times the scale.
  ASSERT_TRUE(phoc.tap(90, 180));
  const std::string at = std::to_string(90 * scale) + " " + std::to_string(180 * scale);
  EXPECT_TRUE(probe->waitFor("button down " + at)) << probe->output();
  EXPECT_TRUE(probe->waitFor("button up " + at)) << probe->output();
  EXPECT_TRUE(probe->waitFor("pointer " + at)) << probe->output();

  // Keys as their symbols, with the X key code and the modifiers.
  struct KeyCase {
    const char* name;
    std::vector<std::string> modifiers;
    std::string seen;  // the line's start: "key down SYM"
  };
  const KeyCase keys[] = {{"Right", {}, "key down 0xff53 "},
                          {"Return", {}, "key down 0xff0d "},
                          {"KP_Enter", {}, "key down 0xff8d "},
                          {"q", {"ctrl"}, "key down 0x71 "}};
  for (const KeyCase& k : keys) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(phoc.pressKey(k.name, k.modifiers));
    EXPECT_TRUE(waitUntil([&] { return probe->output().find(k.seen) != std::string::npos; }, 5000ms))
        << probe->output();
  }
  // "key down SYM SCAN ctrl shift alt": Control is held with q.
  const std::string out = probe->output();
  const std::size_t ctrlQ = out.find("key down 0x71 ");
  ASSERT_NE(ctrlQ, std::string::npos);
  const std::string line = out.substr(ctrlQ, out.find('\n', ctrlQ) - ctrlQ);
  EXPECT_TRUE(line.ends_with(" 1 0 0")) << line;

  // A key held for a second repeats at the compositor's rate after its
  // delay (phoc: 33 a second after 500 ms), and is released once.
  auto count = [&](const std::string& what) {
    const std::string text = probe->output();
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
  };
  const int downsBefore = count("key down 0xff54 ");
  ASSERT_TRUE(phoc.wtype({"-k", "Shift_L", "-P", "Down", "-s", "1000", "-p", "Down"}));
  EXPECT_TRUE(waitUntil([&] { return count("key up 0xff54 ") == 1; }, 5000ms)) << probe->output();
  const int repeats = count("key down 0xff54 ") - downsBefore - 1;
  EXPECT_GE(repeats, 5) << probe->output();
  EXPECT_LE(repeats, 25) << probe->output();
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandBackendPanel, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return "Scale" + std::to_string(param.param);
                         });

// A socket file left by a crashed copy: bound, never listened on, never removed.
void leaveStaleSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
  close(fd);
}

TEST(WaylandBackendSingleCopy, StaleSocketTakenOverCopiesStartedTogetherEndWithZeroAndRaiseTheFirst) {
  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  leaveStaleSocket(phoc.runtimeDir() + "/" + probeAppId + ".socket");

  auto first = startProbe(phoc, {"--single", "--class", probeAppId});
  ASSERT_TRUE(first->waitFor("configured 0 0 720 1440")) << first->output();
  EXPECT_FALSE(first->saw("running-copy")) << "the stale socket counted as a running copy";

  // Another program takes the front; then three more copies start at once.
  auto other = startProbe(phoc, {"--class", "org.example.other", "--windowed"});
  ASSERT_TRUE(phoc.waitForToplevels(
      [](const std::vector<Toplevel>& all) {
        for (const Toplevel& t : all)
          if (t.appId == "org.example.other" && t.activated) return true;
        return false;
      },
      5000ms))
      << other->output();
  std::vector<std::unique_ptr<Probe>> copies;
  for (int i = 0; i < 3; ++i) copies.push_back(startProbe(phoc, {"--single", "--class", probeAppId}));
  for (auto& copy : copies) {
    const ExitStatus status = copy->process.wait(10000ms);
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << copy->output();
    EXPECT_TRUE(copy->saw("running-copy")) << copy->output();
  }
  EXPECT_TRUE(first->process.running()) << first->output();
  // The running copy is at the front again.
  EXPECT_TRUE(phoc.waitForToplevels(
      [](const std::vector<Toplevel>& all) {
        for (const Toplevel& t : all)
          if (t.appId == probeAppId && t.activated) return true;
        return false;
      },
      5000ms))
      << "the running copy was not activated";

  // Once it has ended, the next start runs (the lock went with the process).
  first->process.kill();
  auto next = startProbe(phoc, {"--single", "--class", probeAppId});
  EXPECT_TRUE(next->waitFor("configured 0 0 720 1440")) << next->output();
  EXPECT_FALSE(next->saw("running-copy")) << next->output();
}

int countLines(const Probe& probe, const std::string& prefix) {
  std::istringstream lines(probe.process.stdoutText());
  int n = 0;
  for (std::string l; std::getline(lines, l);) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

// The compositor stops asking for frames when nothing shows the window
// (another full-screen window in front) and asks again when something does:
// the backend says "cannot be seen" and "seen again" once each, never while
// the window shows; the keyboard goes and comes with the front; and the
// presents made while covered never wait for the compositor.
TEST(WaylandBackendVisibility, NotSeenWhileAnotherFullScreenWindowCoversItSeenAgainAfter) {
  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  // A keyboard on the seat, so that focus comes and goes with the front window.
  Process keyboard;
  ASSERT_TRUE(phoc.startClient(keyboard, "wtype", {"-k", "Shift_L", "-s", "600000"}, "keyboard"));
  auto probe = startProbe(phoc, {"--class", probeAppId});
  ASSERT_TRUE(probe->waitFor("exposed")) << probe->output();
  ASSERT_TRUE(probe->waitFor("focus in")) << probe->output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(countLines(*probe, "seen "), 0) << "the shown window counted as hidden\n" << probe->output();

  auto other = startProbe(phoc, {"--class", "org.example.other"});
  ASSERT_TRUE(other->waitFor("exposed")) << other->output();
  const double covered = monotonicSeconds();
  ASSERT_TRUE(probe->waitFor("seen no")) << probe->output();
  const double told = monotonicSeconds() - covered;
  EXPECT_TRUE(probe->waitFor("focus out")) << probe->output();
  const int drawnBefore = countLines(*probe, "drawn ");
  std::this_thread::sleep_for(2000ms);
  // 50 presents in 2 s: a "drawn" line every 25.
  EXPECT_GE(countLines(*probe, "drawn ") - drawnBefore, 1) << "presents while covered waited\n" << probe->output();

  other->process.kill();
  EXPECT_TRUE(probe->waitFor("seen yes")) << probe->output();
  EXPECT_TRUE(waitUntil(
      [&] {
        const std::string out = probe->process.stdoutText();
        return out.find("focus in", out.rfind("focus out")) != std::string::npos;
      },
      5000ms))
      << "the keyboard did not come back\n" << probe->output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(countLines(*probe, "seen "), 2) << probe->output();
  EXPECT_TRUE(probe->process.running());
  std::cout << "[ observed ] covered by another full-screen window: \"seen no\" after "
            << static_cast<int>(told * 1000) << " ms, presents going on; \"seen yes\" once it went\n";
}

// A window that stops presenting while it shows (a finger held down, the
// game paused) still counts as seen, under compositors that draw only what
// changed; and it is seen again at once when the compositor shows it.
class WaylandBackendIdleWindow : public ::testing::TestWithParam<CompositorKind> {};

TEST_P(WaylandBackendIdleWindow, AWindowThatStopsPresentingStaysSeen) {
  Compositor session;
  CompositorOptions options = panel(2);
  options.kind = GetParam();
  if (!session.start(options)) GTEST_SKIP() << session.failure();
  auto probe = startProbe(session, {"--class", probeAppId, "--stop-after", "10"});
  ASSERT_TRUE(probe->waitFor("exposed")) << probe->output();
  std::this_thread::sleep_for(4000ms);
  EXPECT_EQ(countLines(*probe, "seen "), 0) << "a window that shows counted as hidden\n" << probe->output();
  EXPECT_TRUE(probe->process.running());
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandBackendIdleWindow,
                         ::testing::Values(CompositorKind::Phoc, CompositorKind::Sway, CompositorKind::KWin,
                                           CompositorKind::Mutter),
                         [](const ::testing::TestParamInfo<CompositorKind>& param) {
                           return std::string(compositorName(param.param));
                         });

TEST(WaylandBackendLostCompositor, KilledCompositorEndsTheProgramWithZeroAtOnce) {
  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  auto probe = startProbe(phoc, {"--class", probeAppId});
  ASSERT_TRUE(probe->waitFor("configured 0 0 720 1440")) << probe->output();
  std::this_thread::sleep_for(300ms);
  const double killed = monotonicSeconds();
  phoc.kill();
  const ExitStatus status = probe->process.wait(5000ms);
  const double took = monotonicSeconds() - killed;
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << probe->output();
  std::cout << "[ observed ] the probe ended " << static_cast<int>(took * 1000) << " ms after phoc was killed\n";
}

}  // namespace

namespace {

struct DialogCase {
  const char* name;
  // How the dialog is answered: a key, or a tap on OK.
  const char* key;
};

void PrintTo(const DialogCase& c, std::ostream* out) { *out << c.name; }

class WaylandBackendDialog : public ::testing::TestWithParam<DialogCase> {};

// The dialog at scale 2: its size in surface units, drawn over twice that
// many of the panel's pixels with its text, and ended by Return, Escape or a
// tap on OK.
TEST_P(WaylandBackendDialog, DrawnAtTheOutputsScaleAndEndedByItsKeysOrOk) {
  const DialogCase c = GetParam();
  Compositor phoc;
  if (!phoc.start(panel(2))) GTEST_SKIP() << phoc.failure();
  auto probe = startProbe(phoc, {"--dialog", "Unable to load Sensor DLL"});
  ASSERT_TRUE(probe->waitFor("exposed")) << probe->output();
  const std::optional<Toplevel> toplevel = phoc.waitForToplevel("Error");
  ASSERT_TRUE(toplevel) << probe->output();
  EXPECT_FALSE(toplevel->fullscreen) << *toplevel;

  // "configured 0 0 W H": the dialog's size in surface units.
  int width = 0, height = 0;
  {
    const std::string out = probe->output();
    const std::size_t at = out.find("configured 0 0 ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream(out.substr(at + 15)) >> width >> height;
  }
  ASSERT_GT(width, 100);
  ASSERT_GT(height, 50);

  // The face (gray92) over the dialog's size times the scale, with black
  // ink in the text's band.
  ASSERT_TRUE(phoc.movePointer(phoc.logicalWidth() - 1, phoc.logicalHeight() - 1));
  std::optional<Image> picture;
  const Rgb face{0xEB, 0xEB, 0xEB};
  ASSERT_TRUE(waitUntil(
      [&] {
        picture = phoc.screenshot();
        return picture && near(picture->at(4, 4), face);
      },
      5000ms, 100ms))
      << "no dialog face at the top left";
  EXPECT_TRUE(near(picture->at(width * 2 - 2, 4), face)) << picture->at(width * 2 - 2, 4);
  EXPECT_FALSE(near(picture->at(width * 2 + 8, 4), face)) << "the dialog is wider than its size times 2";
  EXPECT_TRUE(near(picture->at(4, height * 2 - 2), face)) << picture->at(4, height * 2 - 2);
  int ink = 0;
  for (int y = 16 * 2; y < 40 * 2; ++y)
    for (int x = 16 * 2; x < (width - 16) * 2; ++x) ink += picture->at(x, y).r < 100 ? 1 : 0;
  EXPECT_GT(ink, 300) << "text ink in the dialog";

  if (c.key) {
    ASSERT_TRUE(phoc.pressKey(c.key));
  } else {
    // OK: the button in the middle of the dialog's bottom row, in surface units.
    ASSERT_TRUE(phoc.tap(width / 2, height - 16 - 13));
  }
  const ExitStatus status = probe->process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << probe->output();
  EXPECT_TRUE(probe->saw("done")) << probe->output();
}

INSTANTIATE_TEST_SUITE_P(Answers, WaylandBackendDialog,
                         ::testing::Values(DialogCase{"Return", "Return"}, DialogCase{"Escape", "Escape"},
                                           DialogCase{"TapOnOk", nullptr}),
                         [](const ::testing::TestParamInfo<DialogCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
