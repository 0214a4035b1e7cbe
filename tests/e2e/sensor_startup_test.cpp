// The game and its sensor library on a real X server: the error box when the
// library is missing (and the ways to dismiss it), when it lacks an entry
// point, is cut off or is no library, or is only in the current directory
// (never loaded from there), the sensor being opened, read and closed
// once with one handle around a normal run, and the rumble asked for at each
// landing where the library has one.
//
// Each run installs a copy of the game in a folder of its own, since the
// game looks for the library in its own folder; the library builds that
// record their calls come from sensor-test/ beside bin/.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

const WindowQuery mainWindow{"VESKTRO", "KwompGLES", false};
const WindowQuery errorBox{"MessageBox", "Error", true};

std::string testLibrary(const std::string& variant) {
  return binDir() + "/../sensor-test/" + variant + "/HTCSensorSDK.so";
}

// Copies the game into folder, with library (when given) beside it as the
// sensor library. Returns the copy's path.
std::string installGame(const TempDir& folder, const std::string& library) {
  namespace fs = std::filesystem;
  const std::string game = folder.file("kwomp");
  fs::copy_file(gameBinary(), game, fs::copy_options::overwrite_existing);
  if (!library.empty()) {
    EXPECT_TRUE(fs::exists(library)) << library;
    fs::copy_file(library, folder.file("HTCSensorSDK.so"), fs::copy_options::overwrite_existing);
  }
  return game;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int swapsIn(const Game& game) {
  const auto entries = game.swapLogEntries();
  return static_cast<int>(std::count_if(entries.begin(), entries.end(),
                                        [](const SwapLogEntry& e) { return e.tag == "swap"; }));
}

// Index of window's top-level among the root's children (bottom first).
int stackingIndex(Display* dpy, Window window) {
  const Window top = topLevelOf(dpy, window);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  int index = -1;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      if (children[i] == top) index = static_cast<int>(i);
    }
    if (children) XFree(children);
  }
  return index;
}

struct Started {
  XServer server;
  TempDir install;
  Game game;
  Window box = 0;
};

// Starts a server and an installed copy of the game, and waits for the
// error box.
void startExpectingBox(Started& s, bool windowManager, const std::string& library,
                       GameOptions options = {}) {
  ServerOptions serverOptions;
  serverOptions.windowManager = windowManager;
  ASSERT_TRUE(s.server.start(serverOptions));
  options.program = installGame(s.install, library);
  s.game = startGame(s.server, options);
  ASSERT_TRUE(s.game.started());
  s.box = waitForWindow(s.server.display(), errorBox);
  ASSERT_NE(s.box, 0u) << s.game.output();
}

enum class Dismiss { Enter, KeypadEnter, Escape, ClickOk, Close };

struct DismissCase {
  const char* name;
  Dismiss how;
};

void PrintTo(const DismissCase& c, std::ostream* out) { *out << c.name; }

class SensorErrorBox : public ::testing::TestWithParam<DismissCase> {};

TEST_P(SensorErrorBox, MissingLibraryShowsTheBoxAndEndsWithStatusZeroOnceDismissed) {
  Started s;
  ASSERT_NO_FATAL_FAILURE(startExpectingBox(s, false, ""));
  Display* dpy = s.server.display();
  EXPECT_EQ(netWmName(dpy, s.box), "Error");
  EXPECT_NE(s.game.process.stderrText().find("Error: Unable to load Sensor DLL\n"), std::string::npos)
      << s.game.output();
  const auto states = netWmState(dpy, s.box);
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE"), states.end());
  if (Window game = waitForWindow(dpy, mainWindow, 0ms)) {
    EXPECT_GT(stackingIndex(dpy, s.box), stackingIndex(dpy, game)) << "the box is on top";
  }
  // The box waits for the player.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(s.game.process.running()) << s.game.output();

  const std::optional<Rect> where = rootGeometry(dpy, s.box);
  ASSERT_TRUE(where);
  // Dark text on a light face above the button: the message is drawn.
  const std::optional<Image> picture = grabWindow(dpy, s.box);
  ASSERT_TRUE(picture);
  const Rect textArea{0, 0, picture->width(), picture->height() - 48};
  EXPECT_GT(countNear(*picture, textArea, Rgb{0, 0, 0}, 60), 100);
  EXPECT_GT(countInk(*picture, picture->bounds(), 200), picture->width() * picture->height() / 2);
  switch (GetParam().how) {
    case Dismiss::Enter: ASSERT_TRUE(pressKey(dpy, XK_Return)); break;
    case Dismiss::KeypadEnter: ASSERT_TRUE(pressKey(dpy, XK_KP_Enter)); break;
    case Dismiss::Escape: ASSERT_TRUE(pressKey(dpy, XK_Escape)); break;
    case Dismiss::ClickOk:
      // The OK button sits centred at the bottom of the box.
      ASSERT_TRUE(tap(dpy, where->x + where->width / 2, where->y + where->height - 29));
      break;
    case Dismiss::Close: ASSERT_TRUE(sendDeleteWindow(dpy, s.box)); break;
  }
  const ExitStatus status = s.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << s.game.output();
  EXPECT_EQ(swapsIn(s.game), 0) << "no frame is drawn without a sensor";
}

INSTANTIATE_TEST_SUITE_P(Dismissals, SensorErrorBox,
                         ::testing::Values(DismissCase{"Enter", Dismiss::Enter},
                                           DismissCase{"KeypadEnter", Dismiss::KeypadEnter},
                                           DismissCase{"Escape", Dismiss::Escape},
                                           DismissCase{"ClickOk", Dismiss::ClickOk},
                                           DismissCase{"Close", Dismiss::Close}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SensorErrorBoxUnderAWindowManager, IsAnAboveDialogThatEnterDismisses) {
  Started s;
  ASSERT_NO_FATAL_FAILURE(startExpectingBox(s, true, ""));
  Display* dpy = s.server.display();
  EXPECT_EQ(atomNamesProperty(dpy, s.box, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto states = netWmState(dpy, s.box);
        return std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
      },
      5000ms))
      << describeWindow(dpy, s.box);
  EXPECT_TRUE(waitUntil([&] { return inputFocus(dpy) == s.box; }, 5000ms))
      << "the box has the keyboard: " << describeWindow(dpy, inputFocus(dpy));
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  const ExitStatus status = s.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << s.game.output();
}

// The game's window shows no pointer (its class has no cursor), while the
// error box over it keeps the desktop's arrow.
TEST(SensorErrorBox, NoPointerOverTheGameAndTheArrowOverTheBox) {
  Started s;
  ASSERT_NO_FATAL_FAILURE(startExpectingBox(s, false, ""));
  Display* dpy = s.server.display();
  const Window game = waitForWindow(dpy, mainWindow, 2000ms);
  ASSERT_NE(game, 0u);
  const std::optional<Rect> box = rootGeometry(dpy, s.box);
  ASSERT_TRUE(box);
  // A corner of the game's window, clear of the centred box.
  ASSERT_TRUE(movePointer(dpy, 4, 4));
  std::optional<CursorPicture> overGame = cursorPicture(dpy);
  ASSERT_TRUE(overGame) << "the server has no XFixes";
  EXPECT_EQ(overGame->visiblePixels, 0) << overGame->width << "x" << overGame->height;

  ASSERT_TRUE(movePointer(dpy, box->x + box->width / 2, box->y + box->height / 3));
  std::optional<CursorPicture> overBox = cursorPicture(dpy);
  ASSERT_TRUE(overBox);
  EXPECT_GT(overBox->visiblePixels, 10) << overBox->width << "x" << overBox->height;
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  EXPECT_TRUE(s.game.process.wait(5000ms).exitedWith(0));
}

// A sensor library the game cannot use: one that lacks an entry point, one
// that is not a library at all, and one only in the current directory. A
// cut-off shared object is the dangerous one: the loader maps its segments
// past the end of the file, and touching them kills the process with SIGBUS
// unless the file is refused before it is loaded.
struct RefusedCase {
  const char* name;
  enum Library { TestBuild, CutOff, Text, OnlyInTheCurrentDirectory } library;
  const char* variant;  // TestBuild: the sensor-test/ folder; Text: the file's text
  std::size_t keep;     // CutOff: bytes of the real library kept
  const char* box;      // the message box's text
  bool loaded;          // the library was loaded (its constructor recorded "load")
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class RefusedSensorLibrary : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSensorLibrary, ShowsTheBoxNeverCallsTheSensorAndEndsWithStatusZero) {
  const RefusedCase& c = GetParam();
  Started s;
  TempDir current;
  const std::string record = s.install.file("record");
  GameOptions options;
  options.env.push_back({"KWOMP_SENSOR_RECORD", record});
  std::string library;
  switch (c.library) {
    case RefusedCase::TestBuild: library = testLibrary(c.variant); break;
    case RefusedCase::CutOff:
    case RefusedCase::Text: {
      const std::string real = readTextFile(binDir() + "/HTCSensorSDK.so");
      ASSERT_GT(real.size(), 16384u);
      library = current.file("HTCSensorSDK.so");
      ASSERT_TRUE(writeTextFile(library, c.library == RefusedCase::Text ? std::string(c.variant)
                                                                        : real.substr(0, c.keep)));
      break;
    }
    case RefusedCase::OnlyInTheCurrentDirectory:
      std::filesystem::copy_file(testLibrary("recording"), current.file("HTCSensorSDK.so"));
      options.workDir = current.path();
      // Empty and relative entries would make the loader search the current
      // directory for a bare name.
      options.env.push_back({"LD_LIBRARY_PATH", ":.:relative/lib:"});
      break;
  }
  ASSERT_NO_FATAL_FAILURE(startExpectingBox(s, false, library, options));
  EXPECT_NE(s.game.process.stderrText().find(std::string("Error: ") + c.box + "\n"),
            std::string::npos)
      << s.game.output();
  ASSERT_TRUE(pressKey(s.server.display(), XK_Return));
  const ExitStatus status = s.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << s.game.output();
  EXPECT_EQ(swapsIn(s.game), 0) << "no frame is drawn without a sensor";
  if (c.loaded) {
    EXPECT_EQ(lines(readTextFile(record)), std::vector<std::string>{"load"})
        << "the library was loaded, and nothing in it was called";
  } else {
    EXPECT_FALSE(std::filesystem::exists(record))
        << "the library's constructor ran: " << readTextFile(record);
  }
}

constexpr const char* noEntryPoint = "Unable to find entry point";
constexpr const char* noLibrary = "Unable to load Sensor DLL";

INSTANTIATE_TEST_SUITE_P(
    Libraries, RefusedSensorLibrary,
    ::testing::Values(
        RefusedCase{"MissingOpen", RefusedCase::TestBuild, "missing-open", 0, noEntryPoint, true},
        RefusedCase{"MissingClose", RefusedCase::TestBuild, "missing-close", 0, noEntryPoint, true},
        RefusedCase{"MissingRead", RefusedCase::TestBuild, "missing-read", 0, noEntryPoint, true},
        RefusedCase{"Empty", RefusedCase::CutOff, nullptr, 0, noLibrary, false},
        RefusedCase{"HeaderOnly", RefusedCase::CutOff, nullptr, 64, noLibrary, false},
        RefusedCase{"CutAfterFourKiB", RefusedCase::CutOff, nullptr, 4096, noLibrary, false},
        RefusedCase{"CutAfterSixteenKiB", RefusedCase::CutOff, nullptr, 16384, noLibrary, false},
        RefusedCase{"Text", RefusedCase::Text, "not a library\n", 0, noLibrary, false},
        RefusedCase{"OnlyInTheCurrentDirectory", RefusedCase::OnlyInTheCurrentDirectory, nullptr,
                    0, noLibrary, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SensorLifecycle, CloseFromTheWindowManagerClosesTheOpenedHandleOnce) {
  TempDir install;
  const std::string record = install.file("record");
  PlayOptions options;
  options.game.program = installGame(install, testLibrary("recording"));
  options.game.env.push_back({"KWOMP_SENSOR_RECORD", record});
  Play play;
  ASSERT_TRUE(startPlay(play, options));
  Game& game = play.game;
  Display* dpy = play.display();
  const Window window = play.window;
  EXPECT_EQ(waitForWindow(dpy, errorBox, 0ms), 0u);
  ASSERT_TRUE(sendDeleteWindow(dpy, window));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();

  const std::vector<std::string> calls = lines(readTextFile(record));
  ASSERT_GE(calls.size(), 4u) << readTextFile(record);
  EXPECT_EQ(calls[0], "load");
  ASSERT_EQ(calls[1].rfind("open 1 ", 0), 0u) << calls[1];
  const std::string handle = calls[1].substr(7);
  EXPECT_NE(handle, "(nil)") << "the library gave a handle";
  int reads = 0;
  int closes = 0;
  for (std::size_t i = 2; i < calls.size(); ++i) {
    if (calls[i] == "read " + handle) ++reads;
    if (calls[i].rfind("close ", 0) == 0) {
      ++closes;
      EXPECT_EQ(calls[i], "close " + handle);
      EXPECT_EQ(i, calls.size() - 1) << "nothing after the close";
    }
  }
  EXPECT_GE(reads, 3) << "one read per frame";
  EXPECT_EQ(reads + closes, static_cast<int>(calls.size()) - 2) << readTextFile(record);
  EXPECT_EQ(closes, 1);
}

}  // namespace

// Each landing asks the library for a rumble with the open handle; a library
// without the rumble opens with no box and plays all the same.
struct RumbleLibraryCase {
  const char* name;
  const char* variant;  // the sensor-test/ folder
  bool hasRumble;
};

void PrintTo(const RumbleLibraryCase& c, std::ostream* out) { *out << c.name; }

class SensorRumble : public ::testing::TestWithParam<RumbleLibraryCase> {};

TEST_P(SensorRumble, EachLandingAsksForOneWithTheOpenHandleWhereTheLibraryHasIt) {
  const RumbleLibraryCase& c = GetParam();
  TempDir install;
  const std::string record = install.file("record");
  PlayOptions options;
  options.game.program = installGame(install, testLibrary(c.variant));
  options.game.env.push_back({"KWOMP_SENSOR_RECORD", record});
  Play play;
  ASSERT_TRUE(startPlay(play, options));
  Game& game = play.game;
  Display* dpy = play.display();
  EXPECT_EQ(waitForWindow(dpy, errorBox, 0ms), 0u) << "the rumble is optional";
  ASSERT_TRUE(movePointer(dpy, play.server.width() / 2, play.server.height() / 2));
  ASSERT_TRUE(pressKey(dpy, XK_Right));
  // Three seconds of play: a level ball lands on the first ledge about once a second.
  ASSERT_TRUE(game.waitForSwaps(game.swaps().size() + 75, 15000ms)) << game.output();
  ASSERT_TRUE(pressKey(dpy, XK_Return));
  const ExitStatus status = game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();

  const std::vector<std::string> calls = lines(readTextFile(record));
  ASSERT_GE(calls.size(), 2u);
  ASSERT_EQ(calls[1].rfind("open 1 ", 0), 0u) << calls[1];
  const std::string handle = calls[1].substr(7);
  int rumbles = 0;
  for (const std::string& call : calls) {
    if (call.rfind("rumble ", 0) != 0) continue;
    EXPECT_EQ(call, "rumble " + handle);
    ++rumbles;
  }
  if (c.hasRumble) {
    EXPECT_GE(rumbles, 2) << readTextFile(record);
    EXPECT_LE(rumbles, 6) << "one per landing, not one per frame";
  } else {
    EXPECT_EQ(rumbles, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, SensorRumble,
                         ::testing::Values(RumbleLibraryCase{"WithRumble", "recording", true},
                                           RumbleLibraryCase{"WithoutRumble", "missing-rumble", false}),
                         [](const auto& param) { return std::string(param.param.name); });
