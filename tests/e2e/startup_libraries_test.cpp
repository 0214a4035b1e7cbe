// What the game has loaded when it shows its first frame on X11: the
// libraries the plainest program that draws with the same EGL has then
// (floor, whose set is Mesa's and the C++ runtime's, and so changes with the
// machine's driver), and only the few of the list below besides. Everything
// else the game can use (the session bus, the sound server, ALSA, the
// Wayland backend with its keys, cursors and fonts) is loaded on the path
// that uses it, after the first frame; a library that comes back into the
// first frame's scope costs every start its loading and slows the driver's
// own (each of its symbols is looked up through the libraries in scope).
// Then, played a while with no sound server and no session bus, the game
// has loaded ALSA for its sound and neither libpulse nor libdbus.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "harness/harness.h"
#include "swaprec/swaprec_format.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The game's own libraries beside floor's at its first present: its sensor
// library, loaded by its start-up as the phone's was, and the monitor
// query's (RandR, with the X extensions it is built on).
const std::set<std::string> gameOwnLibraries = {"HTCSensorSDK.so", "libXrandr.so", "libXrender.so", "libXext.so"};

// The shared objects a /proc/PID/maps text names, each by its file name up
// to ".so" (so that "libX11.so.6.4.0" is "libX11.so"); the swap recorder
// preloaded into every program under test is left out.
std::set<std::string> librariesIn(const std::string& maps) {
  std::set<std::string> names;
  std::istringstream in(maps);
  for (std::string line; std::getline(in, line);) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    std::string name = line.substr(line.rfind('/') + 1);
    const std::size_t so = name.find(".so");
    if (so == std::string::npos) continue;
    name.resize(so + 3);
    if (name != "libkwomp_swaprec.so") names.insert(name);
  }
  return names;
}

// A program on the server with the recorder's copy of its maps at the first
// present (KWOMP_SWAP_MAPS), and those maps once written.
struct Recorded {
  TempDir dir;
  Game game;
  std::string maps;
};

// Starts `program` (empty: the game) and waits for its maps at the first present.
bool startRecorded(Recorded& r, const XServer& server, const std::string& program, Environment env = {}) {
  const std::string mapsFile = r.dir.file("maps");
  env.push_back({swaprec::kMapsEnv, mapsFile});
  r.game = startGame(server, GameOptions{.program = program, .env = env});
  if (!r.game.started()) return false;
  if (!waitUntil([&] { return !readTextFile(mapsFile).empty(); }, 30000ms)) {
    ADD_FAILURE() << (program.empty() ? "the game" : program) << " presented no frame: "
                  << r.game.process.status() << "\n" << r.game.output();
    return false;
  }
  r.maps = readTextFile(mapsFile);
  return true;
}

std::string listed(const std::set<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : ", ") + name;
  return out.empty() ? "none" : out;
}

TEST(StartupLibraries, AtTheFirstPresentOnlyFloorsAndTheGamesOwnFew) {
  if (access((binDir() + "/floor").c_str(), X_OK) != 0)
    GTEST_SKIP() << "floor is built with the benchmarks (KWOMP_BENCH), and this build has none";
  XServer server;
  ASSERT_TRUE(server.start());
  Recorded floor;
  ASSERT_TRUE(startRecorded(floor, server, binDir() + "/floor"));
  floor.game.process.stop();
  Recorded game;
  ASSERT_TRUE(startRecorded(game, server, ""));

  const std::set<std::string> floorHas = librariesIn(floor.maps);
  const std::set<std::string> gameHas = librariesIn(game.maps);
  ASSERT_TRUE(floorHas.contains("libEGL.so")) << "floor's maps name no EGL:\n" << floor.maps;
  std::set<std::string> cameBack;
  for (const std::string& name : gameHas)
    if (!floorHas.contains(name) && !gameOwnLibraries.contains(name)) cameBack.insert(name);
  EXPECT_TRUE(cameBack.empty()) << "at its first present the game has in scope what floor does not have and its "
                                << "own list does not name: " << listed(cameBack)
                                << "\n(load them on the path that uses them, after the first frame; the game's "
                                << "own list: " << listed(gameOwnLibraries) << ")";
  EXPECT_TRUE(gameHas.contains("HTCSensorSDK.so")) << listed(gameHas);
}

TEST(StartupLibraries, PlayedWithoutASoundServerOrABusOnlyAlsaComes) {
  Play play;
  ASSERT_TRUE(startPlay(play));
  ASSERT_TRUE(pressKey(play.display(), XK_Right));
  // Bounces on ALSA's device (the harness's capture), and a keep-awake tick.
  ASSERT_TRUE(waitUntil([&] { return play.game.soundBytes() > 0; }, 15000ms)) << play.game.output();
  const double started = play.game.process.startTime();
  ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > started + 6.0; }, 20000ms));
  const std::set<std::string> has =
      librariesIn(readTextFile("/proc/" + std::to_string(play.game.process.pid()) + "/maps"));
  EXPECT_TRUE(has.contains("libasound.so")) << listed(has);
  EXPECT_FALSE(has.contains("libpulse.so")) << "libpulse loaded with no server to reach";
  EXPECT_FALSE(has.contains("libdbus-1.so")) << "libdbus loaded with no bus to reach";
}

// The Wayland backend is a module beside the game. A copy of the game
// without it plays on the X display where the session names one too, and
// says nothing; where it names none, it says why it has no display.
TEST(WaylandModule, WithoutItTheGamePlaysOnTheXDisplayOrSaysWhyThereIsNone) {
  TempDir install;
  const std::string program = install.file("kwomp");
  std::filesystem::copy_file(gameBinary(), program);
  std::filesystem::create_symlink(binDir() + "/HTCSensorSDK.so", install.file("HTCSensorSDK.so"));
  const Environment wayland = {{"WAYLAND_DISPLAY", "wayland-kwomp-test"}};

  Play play;
  ASSERT_TRUE(startPlay(play, PlayOptions{.game = {.program = program, .env = wayland}}));
  EXPECT_EQ(play.game.output(), "");

  const RunResult alone = [&] {
    ProcessOptions options;
    options.path = program;
    options.env = wayland;
    options.unsetEnv = {"DISPLAY"};
    options.stderrPath = install.file("stderr.txt");
    Process process;
    RunResult r;
    if (!process.start(options)) return r;
    r.status = process.wait(10000ms);
    r.errors = process.stderrText();
    return r;
  }();
  EXPECT_TRUE(alone.status.exitedWith(0)) << alone.status;
  EXPECT_EQ(alone.errors, "kwomp: cannot open the Wayland display \"wayland-kwomp-test\" (the Wayland backend "
                          "kwomp-wayland.so does not load: " + install.file("kwomp-wayland.so") +
                          ": cannot open shared object file: No such file or directory); DISPLAY is not set\n");
}

}  // namespace
