// Keeping the desktop awake through the session bus: the real game on a
// private X server and a private session bus, where a test service stands in
// for the desktop portal and the screen saver service and records every call.
// The first keep-awake tick (5 s after start) takes the inhibition; every way
// the program ends gives it back, by a release call or, where the process
// dies, by its connection closing. Without a bus, or with services that are
// missing, refuse or hang, the game plays on as before and prints nothing.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

const WindowQuery mainWindow{"VESKTRO", "KwompGLES", false};
// The keep-awake timer first fires 5 s after start; this leaves room for a
// loaded machine.
constexpr Millis heldWithin = 15000ms;

// What the test service serves: "grant", "refuse", "fail" (the portal's
// backend fails after the call) or "absent"; screen saver paths "both" or
// "kde" (only /ScreenSaver).
struct Services {
  const char* portal = "absent";
  const char* screenSaver = "absent";
  const char* screenSaverPaths = "both";
};

struct Desktop {
  TempDir dir;
  SessionBus bus;
  Process service;
  std::string serviceLog;
  Play play;
};

// Starts the session bus and the test service on it.
void startDesktop(Desktop& d, const Services& services) {
  ASSERT_TRUE(d.bus.start());
  d.serviceLog = d.dir.file("inhibit.log");
  ProcessOptions options;
  options.path = binDir() + "/fake_inhibit_service";
  options.args = {"--log", d.serviceLog, "--portal", services.portal, "--screensaver", services.screenSaver,
                  "--screensaver-paths", services.screenSaverPaths};
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", d.bus.address()}};
  options.stderrPath = d.dir.file("inhibit.err");
  ASSERT_TRUE(d.service.start(options));
  ASSERT_TRUE(waitUntil([&] { return readTextFile(d.serviceLog).starts_with("ready\n"); }, 10000ms))
      << d.service.status() << "\n" << d.service.stderrText();
}

// Starts a private X server and the game on it, and waits for its window
// and first frames.
void startGameOn(Desktop& d, const GameOptions& options) {
  PlayOptions play;
  play.game = options;
  play.window = mainWindow;
  ASSERT_TRUE(startPlay(d.play, play));
}

GameOptions onBus(const Desktop& d) { return GameOptions{.env = {{"DBUS_SESSION_BUS_ADDRESS", d.bus.address()}}}; }

// Starts the game from the title with an arrow key and lets it run.
void startRunning(Desktop& d) {
  ASSERT_TRUE(pressKey(d.play.display(), XK_Right));
  ASSERT_TRUE(d.play.game.waitForSwaps(d.play.game.swaps().size() + 10, 3000ms)) << d.play.game.output();
}

std::vector<std::string> logLines(const Desktop& d) {
  std::vector<std::string> lines;
  std::istringstream in(readTextFile(d.serviceLog));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first recorded line that starts with `prefix` and holds every one of
// `fields` ("key=value").
std::optional<std::string> findLine(const Desktop& d, const std::string& prefix,
                                    const std::vector<std::string>& fields = {}) {
  for (const std::string& line : logLines(d)) {
    if (!line.starts_with(prefix + " ")) continue;
    bool all = true;
    for (const std::string& f : fields) all = all && (line + " ").find(" " + f + " ") != std::string::npos;
    if (all) return line;
  }
  return std::nullopt;
}

int countLines(const Desktop& d, const std::string& prefix) {
  int count = 0;
  for (const std::string& line : logLines(d)) count += line.starts_with(prefix + " ") ? 1 : 0;
  return count;
}

// The value of key=value in a recorded line.
std::string field(const std::string& line, const std::string& key) {
  const std::size_t at = (" " + line).find(" " + key + "=");
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size() + 1;
  return line.substr(start, line.find(' ', start) - start);
}

std::string x11Window(Window window) {
  char text[32];
  std::snprintf(text, sizeof text, "x11:%lx", window);
  return text;
}

// What the game holds once the service has granted it: the release call that
// gives it back, as the service records it.
struct Holding {
  std::string sender;
  std::string releaseLine;  // prefix and fields of the release
  std::vector<std::string> releaseFields;
  std::string vanishedField;  // how the service names it when its owner vanishes
};

enum class Holder { Portal, ScreenSaver };

// Waits for the inhibition and checks its arguments.
std::optional<Holding> waitForHolding(const Desktop& d, Holder holder, const std::string& screenSaverPath) {
  if (holder == Holder::Portal) {
    std::optional<std::string> call;
    if (!waitUntil([&] { return (call = findLine(d, "portal.Inhibit")) && findLine(d, "portal.Response").has_value(); },
                   heldWithin)) {
      ADD_FAILURE() << "no portal call:\n" << readTextFile(d.serviceLog) << d.play.game.output();
      return std::nullopt;
    }
    EXPECT_EQ(field(*call, "signature"), "sua{sv}");
    EXPECT_EQ(field(*call, "window"), x11Window(d.play.window));
    EXPECT_EQ(field(*call, "flags"), "8");
    EXPECT_EQ(field(*call, "reason"), "Playing");
    const std::string path = field(*findLine(d, "portal.Response"), "path");
    const std::string sender = field(*call, "sender");
    return Holding{sender, "portal.Close", {"sender=" + sender, "path=" + path}, "portal=" + path};
  }
  std::optional<std::string> call;
  if (!waitUntil([&] { return (call = findLine(d, "screensaver.Inhibit")).has_value() && !field(*call, "cookie").empty(); },
                 heldWithin)) {
    ADD_FAILURE() << "no screen saver inhibition:\n" << readTextFile(d.serviceLog) << d.play.game.output();
    return std::nullopt;
  }
  EXPECT_EQ(field(*call, "path"), screenSaverPath);
  EXPECT_EQ(field(*call, "app"), "kwomp");
  EXPECT_EQ(field(*call, "reason"), "Playing");
  const std::string sender = field(*call, "sender");
  const std::string cookie = field(*call, "cookie");
  return Holding{sender,
                 "screensaver.UnInhibit",
                 {"sender=" + sender, "path=" + screenSaverPath, "cookie=" + cookie},
                 "cookie=" + cookie};
}

// ---------------------------------------------------------------------------
// Held while the game runs, released when it ends

enum class BusVia { Address, UserSocket };
enum class End { Close, Enter };

struct HoldCase {
  const char* name;
  Services services;
  BusVia via;
  Holder holder;
  const char* screenSaverPath;
  End end;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class HeldAndReleased : public testing::TestWithParam<HoldCase> {};

TEST_P(HeldAndReleased, ByTheServiceThatGrantsIt) {
  const HoldCase& c = GetParam();
  Desktop d;
  ASSERT_NO_FATAL_FAILURE(startDesktop(d, c.services));
  GameOptions options = onBus(d);
  if (c.via == BusVia::UserSocket) options = GameOptions{.env = {{"XDG_RUNTIME_DIR", d.bus.socketDir()}}};
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, options));
  if (c.end == End::Enter) {
    ASSERT_NO_FATAL_FAILURE(startRunning(d));
  }

  const std::optional<Holding> holding = waitForHolding(d, c.holder, c.screenSaverPath);
  ASSERT_TRUE(holding);
  if (c.holder == Holder::Portal) {
    EXPECT_EQ(countLines(d, "screensaver.Inhibit"), 0) << "the screen saver was asked besides the portal";
  }
  EXPECT_FALSE(findLine(d, holding->releaseLine)) << "released while still running";

  if (c.end == End::Close) {
    ASSERT_TRUE(sendDeleteWindow(d.play.display(), d.play.window));
  } else {
    ASSERT_TRUE(pressKey(d.play.display(), XK_Return));
  }
  const ExitStatus status = d.play.game.process.wait(5000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status;
  EXPECT_EQ(d.play.game.output(), "");
  // Released by a call before the connection closed: the service never saw
  // the game leave while it still held the inhibition.
  EXPECT_TRUE(waitUntil(
      [&] {
        return countLines(d, "vanished") == 0 &&
               findLine(d, holding->releaseLine, holding->releaseFields).has_value();
      },
      3000ms))
      << readTextFile(d.serviceLog);
  EXPECT_EQ(countLines(d, holding->releaseLine), 1) << readTextFile(d.serviceLog);
}

INSTANTIATE_TEST_SUITE_P(
    Services, HeldAndReleased,
    testing::Values(
        HoldCase{"PortalReleasedWhenTheWindowCloses", {"grant", "grant"}, BusVia::Address, Holder::Portal, "",
                 End::Close},
        HoldCase{"PortalOnTheUserBusSocketReleasedOnEnter", {"grant"}, BusVia::UserSocket, Holder::Portal, "",
                 End::Enter},
        HoldCase{"PortalRefusesScreenSaverReleasedWhenTheWindowCloses", {"refuse", "grant"}, BusVia::Address,
                 Holder::ScreenSaver, "/org/freedesktop/ScreenSaver", End::Close},
        HoldCase{"PortalBackendFailsScreenSaverReleasedOnEnter", {"fail", "grant"}, BusVia::Address,
                 Holder::ScreenSaver, "/org/freedesktop/ScreenSaver", End::Enter},
        HoldCase{"OnlyScreenSaverReleasedOnEnter", {"absent", "grant"}, BusVia::Address, Holder::ScreenSaver,
                 "/org/freedesktop/ScreenSaver", End::Enter},
        HoldCase{"OnlyKdesScreenSaverPathReleasedWhenTheWindowCloses", {"absent", "grant", "kde"},
                 BusVia::Address, Holder::ScreenSaver, "/ScreenSaver", End::Close}),
    [](const testing::TestParamInfo<HoldCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// The game dies holding it: the bus closes its connection, and the service
// sees the holder go

enum class Death { Killed, XServerKilled };

struct DeathCase {
  const char* name;
  Services services;
  Holder holder;
  Death death;
};

void PrintTo(const DeathCase& c, std::ostream* out) { *out << c.name; }

class HolderDies : public testing::TestWithParam<DeathCase> {};

TEST_P(HolderDies, AndTheServiceSeesItsInhibitionGo) {
  const DeathCase& c = GetParam();
  Desktop d;
  ASSERT_NO_FATAL_FAILURE(startDesktop(d, c.services));
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, onBus(d)));
  ASSERT_NO_FATAL_FAILURE(startRunning(d));
  const std::optional<Holding> holding = waitForHolding(d, c.holder, "/org/freedesktop/ScreenSaver");
  ASSERT_TRUE(holding);

  if (c.death == Death::Killed) {
    EXPECT_TRUE(d.play.game.process.kill().killedBy(SIGKILL));
  } else {
    d.play.server.kill();
    const ExitStatus status = d.play.game.process.wait(5000ms);
    EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << d.play.game.output();
  }
  EXPECT_TRUE(waitUntil(
      [&] { return findLine(d, "vanished", {"sender=" + holding->sender, holding->vanishedField}).has_value(); },
      5000ms))
      << readTextFile(d.serviceLog);
  EXPECT_FALSE(findLine(d, holding->releaseLine));
}

INSTANTIATE_TEST_SUITE_P(
    Deaths, HolderDies,
    testing::Values(DeathCase{"GameKilledHoldingThePortal", {"grant", "grant"}, Holder::Portal, Death::Killed},
                    DeathCase{"XServerKilledUnderTheScreenSaver", {"absent", "grant"}, Holder::ScreenSaver,
                              Death::XServerKilled}),
    [](const testing::TestParamInfo<DeathCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// Nothing to be had: the game plays on through the keep-awake ticks, asks
// once at most, prints nothing and ends as always

enum class World { NoBus, AddressPointsNowhere, NoServices, ServicesRefuse, BusHung, BusDiesWhileHeld };

struct WithoutCase {
  const char* name;
  World world;
};

void PrintTo(const WithoutCase& c, std::ostream* out) { *out << c.name; }

class WithoutInhibition : public testing::TestWithParam<WithoutCase> {};

TEST_P(WithoutInhibition, TheGamePlaysOnAndEndsAsAlways) {
  const World world = GetParam().world;
  Desktop d;
  const Services services = world == World::ServicesRefuse     ? Services{"refuse", "refuse"}
                            : world == World::BusDiesWhileHeld ? Services{"grant"}
                                                               : Services{};
  GameOptions options;
  TempDir emptyRuntimeDir;
  if (world == World::NoBus || world == World::AddressPointsNowhere) {
    // No address, and a per-user folder without a bus socket.
    options.env = {{"XDG_RUNTIME_DIR", emptyRuntimeDir.path()}};
    if (world == World::AddressPointsNowhere)
      options.env.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + emptyRuntimeDir.file("bus")});
  } else {
    ASSERT_NO_FATAL_FAILURE(startDesktop(d, services));
    options = onBus(d);
    // A daemon that accepts connections but never answers.
    if (world == World::BusHung) {
      ASSERT_TRUE(d.bus.process().signal(SIGSTOP));
    }
  }
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, options));
  ASSERT_NO_FATAL_FAILURE(startRunning(d));
  const double started = d.play.game.process.startTime();

  if (world == World::BusDiesWhileHeld) {
    ASSERT_TRUE(waitForHolding(d, Holder::Portal, ""));
    d.bus.process().kill();
  }
  // Four seconds around the first keep-awake tick (at 5 s), or after the bus died.
  const double from = std::max(monotonicSeconds(), started + 4.0);
  ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > from + 4.0; }, 20000ms));
  const std::vector<double> swaps = d.play.game.swaps();
  const std::size_t frames = countSwapsBetween(swaps, from, from + 4.0);
  // 25 frames a second; a loaded machine may drop some.
  EXPECT_GE(frames, 80u) << "the game stalled around the keep-awake tick";
  double longestGap = 0;
  for (std::size_t i = 1; i < swaps.size(); ++i)
    if (swaps[i] > from && swaps[i] < from + 4.0) longestGap = std::max(longestGap, swaps[i] - swaps[i - 1]);
  EXPECT_TRUE(d.play.game.process.running());
  if (world == World::ServicesRefuse) {
    // Asked once each, and not again on the next tick (at 10 s).
    ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > started + 11.0; }, 20000ms));
    EXPECT_EQ(countLines(d, "portal.Inhibit"), 1) << readTextFile(d.serviceLog);
    EXPECT_EQ(countLines(d, "screensaver.Inhibit"), 1) << readTextFile(d.serviceLog);
  }

  const double closed = monotonicSeconds();
  ASSERT_TRUE(sendDeleteWindow(d.play.display(), d.play.window));
  const ExitStatus status = d.play.game.process.wait(5000ms);
  const double took = monotonicSeconds() - closed;
  EXPECT_TRUE(status.exitedWith(0)) << status;
  EXPECT_EQ(d.play.game.output(), "");
  std::cout << "[ figure   ] " << frames << " frames in the 4 s around the tick, longest gap "
            << static_cast<int>(longestGap * 1000) << " ms; exit " << static_cast<int>(took * 1000)
            << " ms after the close request\n";
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, WithoutInhibition,
    testing::Values(WithoutCase{"NoSessionBus", World::NoBus},
                    WithoutCase{"AddressPointsNowhere", World::AddressPointsNowhere},
                    WithoutCase{"BusWithoutTheServices", World::NoServices},
                    WithoutCase{"EveryServiceRefuses", World::ServicesRefuse},
                    WithoutCase{"BusHangs", World::BusHung},
                    WithoutCase{"BusDiesWhileHeld", World::BusDiesWhileHeld}),
    [](const testing::TestParamInfo<WithoutCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// A program file name that is not UTF-8 (the bus takes nothing else)

TEST(IdleInhibition, ProgramNameInAnotherEncodingIsMadeValidForTheScreenSaver) {
  Desktop d;
  ASSERT_NO_FATAL_FAILURE(startDesktop(d, Services{"absent", "grant"}));
  // The game under a Latin-1 name, with its sensor library beside it.
  TempDir install;
  const std::string program = install.file("kw\xf6mp");
  std::filesystem::copy_file(gameBinary(), program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::filesystem::create_symlink(binDir() + "/HTCSensorSDK.so", install.file("HTCSensorSDK.so"));
  GameOptions options = onBus(d);
  options.program = program;
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, options));

  std::optional<std::string> call;
  ASSERT_TRUE(waitUntil([&] { return (call = findLine(d, "screensaver.Inhibit")).has_value(); }, heldWithin))
      << d.play.game.process.status() << "\n" << d.play.game.output();
  EXPECT_EQ(field(*call, "app"), "kw?mp");
  EXPECT_TRUE(d.play.game.process.running()) << d.play.game.process.status();
  ASSERT_TRUE(sendDeleteWindow(d.play.display(), d.play.window));
  EXPECT_TRUE(d.play.game.process.wait(5000ms).exitedWith(0));
  EXPECT_TRUE(waitUntil([&] { return findLine(d, "screensaver.UnInhibit").has_value(); }, 3000ms));
}

}  // namespace
