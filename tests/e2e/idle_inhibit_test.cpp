// Keeping the desktop awake through the session bus: the real game on a
// private X server and a private session bus, where a test service stands in
// for the desktop portal, the screen saver service and GNOME's session
// manager and records every call. The first keep-awake tick (5 s after
// start) takes the inhibition; every way the program ends gives it back, by
// a release call or, where the process dies, by its connection closing; so
// does the window losing the focus, and the focus coming back takes it again
// at once. Without a bus, or with services that are missing, refuse or hang,
// the game plays on as before and prints nothing; so it does where the bus's
// library is missing.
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

#include "e2e/idle_session.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

// The keep-awake timer first fires 5 s after start; this leaves room for a
// loaded machine.
constexpr Millis heldWithin = 15000ms;

// What the test service serves: "grant", "refuse", "fail" (the portal's
// backend fails after the call), "deny" (the session manager passes nothing
// on from the others) or "absent"; screen saver paths "both" or "kde" (only
// /ScreenSaver).
struct Services {
  const char* portal = "absent";
  const char* screenSaver = "absent";
  const char* screenSaverPaths = "both";
  const char* sessionManager = "absent";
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
                  "--screensaver-paths", services.screenSaverPaths, "--session-manager", services.sessionManager};
  options.env = {{"DBUS_SESSION_BUS_ADDRESS", d.bus.address()}};
  options.stderrPath = d.dir.file("inhibit.err");
  ASSERT_TRUE(d.service.start(options));
  ASSERT_TRUE(waitUntil([&] { return readTextFile(d.serviceLog).starts_with("ready\n"); }, 10000ms))
      << d.service.status() << "\n" << d.service.stderrText();
}

// Starts a private X server (with openbox when asked) and the game on it,
// and waits for its window and first frames.
void startGameOn(Desktop& d, const GameOptions& options, bool windowManager = false) {
  PlayOptions play;
  play.game = options;
  play.window = kwompWindow;
  play.server.windowManager = windowManager;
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

// The recorded lines that start with `prefix` and hold every one of
// `fields` ("key=value").
std::vector<std::string> findLines(const Desktop& d, const std::string& prefix,
                                   const std::vector<std::string>& fields = {}) {
  std::vector<std::string> found;
  for (const std::string& line : logLines(d)) {
    if (!line.starts_with(prefix + " ")) continue;
    bool all = true;
    for (const std::string& f : fields) all = all && (line + " ").find(" " + f + " ") != std::string::npos;
    if (all) found.push_back(line);
  }
  return found;
}

std::optional<std::string> findLine(const Desktop& d, const std::string& prefix,
                                    const std::vector<std::string>& fields = {}) {
  std::vector<std::string> found = findLines(d, prefix, fields);
  if (found.empty()) return std::nullopt;
  return found.front();
}

int countLines(const Desktop& d, const std::string& prefix) {
  return static_cast<int>(findLines(d, prefix).size());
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

// Which service holds the game's inhibition.
enum class Holder { Portal, ScreenSaver, SessionManager };

// What the game holds once a service has granted it: the release call that
// gives it back, as the service records it.
struct Holding {
  std::string sender;
  std::string releaseLine;  // prefix and fields of the release
  std::vector<std::string> releaseFields;
  std::string vanishedField;  // how the service names it when its owner vanishes
};

// Waits for the first inhibition granted and checks its arguments.
std::optional<Holding> waitForHolding(const Desktop& d, Holder holder, const std::string& screenSaverPath = "") {
  std::optional<std::string> call;
  const auto granted = [&](const std::string& prefix, const std::string& key) {
    for (const std::string& line : findLines(d, prefix))
      if (!field(line, key).empty()) {
        call = line;
        return true;
      }
    return false;
  };
  if (holder == Holder::Portal) {
    if (!waitUntil([&] { return granted("portal.Inhibit", "flags") && countLines(d, "portal.Response") > 0; },
                   heldWithin)) {
      ADD_FAILURE() << "no portal call:\n" << readTextFile(d.serviceLog) << d.play.game.output();
      return std::nullopt;
    }
    EXPECT_EQ(field(*call, "signature"), "sua{sv}");
    EXPECT_EQ(field(*call, "flags"), "8");
    EXPECT_EQ(field(*call, "reason"), "Playing");
    const std::string path = field(findLines(d, "portal.Response").front(), "path");
    const std::string sender = field(*call, "sender");
    return Holding{sender, "portal.Close", {"sender=" + sender, "path=" + path}, "portal=" + path};
  }
  if (holder == Holder::SessionManager) {
    if (!waitUntil([&] { return granted("sessionmanager.Inhibit", "cookie"); }, heldWithin)) {
      ADD_FAILURE() << "no session manager inhibition:\n" << readTextFile(d.serviceLog) << d.play.game.output();
      return std::nullopt;
    }
    EXPECT_EQ(field(*call, "app"), "kwomp");
    EXPECT_EQ(field(*call, "window"), std::to_string(d.play.window));
    EXPECT_EQ(field(*call, "flags"), "8");
    EXPECT_EQ(field(*call, "reason"), "Playing");
    const std::string sender = field(*call, "sender");
    const std::string cookie = field(*call, "cookie");
    return Holding{sender, "sessionmanager.Uninhibit", {"sender=" + sender, "cookie=" + cookie},
                   "session-cookie=" + cookie};
  }
  if (!waitUntil([&] { return granted("screensaver.Inhibit", "cookie"); }, heldWithin)) {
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

// Waits until the holding is given back by its release call.
bool waitForRelease(const Desktop& d, const Holding& holding, Millis timeout = 3000ms) {
  return waitUntil([&] { return findLine(d, holding.releaseLine, holding.releaseFields).has_value(); }, timeout);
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
  // Services that must never have been asked ("portal.Inhibit", ...).
  std::vector<const char*> notAsked;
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
  for (const char* asked : c.notAsked) EXPECT_EQ(countLines(d, asked), 0) << asked << "\n" << readTextFile(d.serviceLog);
  EXPECT_FALSE(findLine(d, holding->releaseLine, holding->releaseFields)) << "released while still running";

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
  EXPECT_TRUE(waitUntil([&] { return countLines(d, "vanished") == 0 && waitForRelease(d, *holding, 0ms); }, 3000ms))
      << readTextFile(d.serviceLog);
  EXPECT_EQ(countLines(d, holding->releaseLine), 1) << readTextFile(d.serviceLog);
}

INSTANTIATE_TEST_SUITE_P(
    Services, HeldAndReleased,
    testing::Values(
        // Outside a sandbox the portal cannot name the game to the desktop
        // (GNOME refuses such a request, others ignore it): it is not asked.
        HoldCase{"ScreenSaverBesideThePortalReleasedWhenTheWindowCloses",
                 {"grant", "grant"}, BusVia::Address, Holder::ScreenSaver, "/org/freedesktop/ScreenSaver",
                 End::Close, {"portal.Inhibit"}},
        HoldCase{"ScreenSaverOnTheUserBusSocketReleasedOnEnter", {"absent", "grant"}, BusVia::UserSocket,
                 Holder::ScreenSaver, "/org/freedesktop/ScreenSaver", End::Enter, {}},
        HoldCase{"OnlyKdesScreenSaverPathReleasedWhenTheWindowCloses", {"absent", "grant", "kde"},
                 BusVia::Address, Holder::ScreenSaver, "/ScreenSaver", End::Close, {}},
        // GNOME: the screen saver service passes it on, and the session
        // manager says so.
        HoldCase{"ScreenSaverConfirmedByTheSessionManagerReleasedOnEnter",
                 {"grant", "grant", "both", "grant"}, BusVia::Address, Holder::ScreenSaver,
                 "/org/freedesktop/ScreenSaver", End::Enter, {"portal.Inhibit", "sessionmanager.Inhibit"}},
        HoldCase{"ScreenSaverRefusesSessionManagerReleasedWhenTheWindowCloses",
                 {"grant", "refuse", "both", "grant"}, BusVia::Address, Holder::SessionManager, "", End::Close,
                 {"portal.Inhibit"}}),
    [](const testing::TestParamInfo<HoldCase>& c) { return std::string(c.param.name); });

// A screen saver service whose grant the session manager does not confirm
// holds nothing: it is given back, and the session manager is asked itself.
TEST(IdleInhibition, AGrantTheSessionManagerDoesNotConfirmIsGivenBack) {
  Desktop d;
  ASSERT_NO_FATAL_FAILURE(startDesktop(d, Services{"grant", "grant", "both", "deny"}));
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, onBus(d)));
  const std::optional<Holding> screenSaver = waitForHolding(d, Holder::ScreenSaver, "/org/freedesktop/ScreenSaver");
  ASSERT_TRUE(screenSaver);
  EXPECT_TRUE(waitForRelease(d, *screenSaver)) << readTextFile(d.serviceLog);
  const std::optional<Holding> sessionManager = waitForHolding(d, Holder::SessionManager);
  ASSERT_TRUE(sessionManager);
  EXPECT_TRUE(findLine(d, "sessionmanager.IsInhibited", {"flags=8", "answer=false"})) << readTextFile(d.serviceLog);
  EXPECT_EQ(countLines(d, "portal.Inhibit"), 0);

  ASSERT_TRUE(sendDeleteWindow(d.play.display(), d.play.window));
  EXPECT_TRUE(d.play.game.process.wait(5000ms).exitedWith(0));
  EXPECT_TRUE(waitForRelease(d, *sessionManager)) << readTextFile(d.serviceLog);
  EXPECT_EQ(countLines(d, "vanished"), 0) << readTextFile(d.serviceLog);
}

// ---------------------------------------------------------------------------
// Inside a Flatpak sandbox the portal is asked first, and it names the game

struct SandboxCase {
  const char* name;
  Services services;
  Holder holder;
};

void PrintTo(const SandboxCase& c, std::ostream* out) { *out << c.name; }

class InASandbox : public testing::TestWithParam<SandboxCase> {};

TEST_P(InASandbox, ThePortalFirst) {
  if (const std::string why = sandboxUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const SandboxCase& c = GetParam();
  Desktop d;
  ASSERT_NO_FATAL_FAILURE(startDesktop(d, c.services));
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, inSandbox(onBus(d), d.dir, "org.example.kwomp")));
  const std::optional<Holding> holding = waitForHolding(d, c.holder, "/org/freedesktop/ScreenSaver");
  ASSERT_TRUE(holding);
  const std::optional<std::string> portalCall = findLine(d, "portal.Inhibit");
  ASSERT_TRUE(portalCall) << readTextFile(d.serviceLog);
  EXPECT_EQ(field(*portalCall, "window"), x11Window(d.play.window));
  if (c.holder == Holder::Portal) {
    EXPECT_EQ(countLines(d, "screensaver.Inhibit"), 0);
  }

  ASSERT_TRUE(sendDeleteWindow(d.play.display(), d.play.window));
  EXPECT_TRUE(d.play.game.process.wait(5000ms).exitedWith(0)) << d.play.game.output();
  EXPECT_TRUE(waitForRelease(d, *holding)) << readTextFile(d.serviceLog);
}

INSTANTIATE_TEST_SUITE_P(
    Portal, InASandbox,
    testing::Values(SandboxCase{"PortalGrants", {"grant", "grant"}, Holder::Portal},
                    SandboxCase{"PortalRefusesScreenSaverHolds", {"refuse", "grant"}, Holder::ScreenSaver},
                    SandboxCase{"PortalBackendFailsScreenSaverHolds", {"fail", "grant"}, Holder::ScreenSaver}),
    [](const testing::TestParamInfo<SandboxCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// Given back while another window has the focus, taken again at once when
// the game has it again

TEST(IdleInhibition, GivenBackWhileInactiveAndTakenAgainAtActivation) {
  Desktop d;
  ASSERT_NO_FATAL_FAILURE(startDesktop(d, Services{"absent", "grant"}));
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, onBus(d), true));
  ASSERT_TRUE(waitUntil([&] { return activeWindow(d.play.display()) == d.play.window; }, 5000ms));
  // The keep-awake ticks come every 5 s from the first frame on.
  const double firstFrame = d.play.game.swaps().front();
  ASSERT_TRUE(waitForHolding(d, Holder::ScreenSaver, "/org/freedesktop/ScreenSaver"));
  // Every cookie taken so far, less those given back. (A window manager may
  // move the focus more than once on the way, and each move counts.)
  const auto held = [&] { return countLines(d, "screensaver.Inhibit") - countLines(d, "screensaver.UnInhibit"); };
  const auto given = [&] { return countLines(d, "screensaver.UnInhibit"); };

  FocusThief thief(d.play.display());
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const int givenBefore = given();
    ASSERT_TRUE(thief.steal());
    EXPECT_TRUE(waitUntil([&] { return given() > givenBefore && held() == 0; }, 3000ms)) << readTextFile(d.serviceLog);
    // Inactive across a keep-awake tick, which takes nothing.
    const double inactiveFrom = monotonicSeconds();
    ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > inactiveFrom + 6.0; }, 10000ms));
    EXPECT_EQ(held(), 0) << readTextFile(d.serviceLog);

    // Back just after a tick: taken again before the next one could fire.
    const double ticks = (monotonicSeconds() - firstFrame) / 5.0;
    const double nextTick = firstFrame + 5.0 * (static_cast<int>(ticks) + 1);
    ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > nextTick + 0.5; }, 6000ms));
    thief.giveBack();
    ASSERT_TRUE(waitUntil([&] { return activeWindow(d.play.display()) == d.play.window; }, 5000ms));
    EXPECT_TRUE(waitUntil([&] { return held() == 1; }, 5000ms)) << readTextFile(d.serviceLog);
    EXPECT_LT(monotonicSeconds(), nextTick + 5.0) << "taken again only at the next keep-awake tick";
  }
  ASSERT_TRUE(sendDeleteWindow(d.play.display(), d.play.window));
  EXPECT_TRUE(d.play.game.process.wait(5000ms).exitedWith(0));
  EXPECT_TRUE(waitUntil([&] { return held() == 0; }, 3000ms)) << readTextFile(d.serviceLog);
  EXPECT_EQ(countLines(d, "vanished"), 0) << readTextFile(d.serviceLog);
}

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
    testing::Values(DeathCase{"GameKilledHoldingTheScreenSaver", {"grant", "grant"}, Holder::ScreenSaver,
                              Death::Killed},
                    DeathCase{"GameKilledHoldingTheSessionManager", {"absent", "absent", "both", "grant"},
                              Holder::SessionManager, Death::Killed},
                    DeathCase{"XServerKilledUnderTheScreenSaver", {"absent", "grant"}, Holder::ScreenSaver,
                              Death::XServerKilled}),
    [](const testing::TestParamInfo<DeathCase>& c) { return std::string(c.param.name); });

// ---------------------------------------------------------------------------
// Nothing to be had: the game plays on through the keep-awake ticks, asks
// once at most, prints nothing and ends as always

enum class World { NoBus, AddressPointsNowhere, NoServices, ServicesRefuse, BusHung, BusDiesWhileHeld, NoBusLibrary };

struct WithoutCase {
  const char* name;
  World world;
};

void PrintTo(const WithoutCase& c, std::ostream* out) { *out << c.name; }

class WithoutInhibition : public testing::TestWithParam<WithoutCase> {};

TEST_P(WithoutInhibition, TheGamePlaysOnAndEndsAsAlways) {
  const World world = GetParam().world;
  Desktop d;
  const Services services = world == World::ServicesRefuse ? Services{"refuse", "refuse", "both", "refuse"}
                            : world == World::BusDiesWhileHeld || world == World::NoBusLibrary
                                ? Services{"absent", "grant"}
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
    // A bus and a service that grants, but the library that speaks to the
    // bus is not libdbus (a stand-in without its entry points comes first).
    if (world == World::NoBusLibrary) options.env.push_back({"LD_LIBRARY_PATH", binDir() + "/empty-libdbus-1"});
  }
  ASSERT_NO_FATAL_FAILURE(startGameOn(d, options));
  ASSERT_NO_FATAL_FAILURE(startRunning(d));
  const double started = d.play.game.process.startTime();

  if (world == World::BusDiesWhileHeld) {
    ASSERT_TRUE(waitForHolding(d, Holder::ScreenSaver, "/org/freedesktop/ScreenSaver"));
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
    // Asked once each, and not again on the next tick (at 10 s); the portal
    // not at all outside a sandbox.
    ASSERT_TRUE(waitUntil([&] { return monotonicSeconds() > started + 11.0; }, 20000ms));
    EXPECT_EQ(countLines(d, "portal.Inhibit"), 0) << readTextFile(d.serviceLog);
    EXPECT_EQ(countLines(d, "screensaver.Inhibit"), 1) << readTextFile(d.serviceLog);
    EXPECT_EQ(countLines(d, "sessionmanager.Inhibit"), 1) << readTextFile(d.serviceLog);
  }
  if (world == World::NoBusLibrary) {
    EXPECT_EQ(countLines(d, "screensaver.Inhibit"), 0) << readTextFile(d.serviceLog);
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
                    WithoutCase{"BusDiesWhileHeld", World::BusDiesWhileHeld},
                    WithoutCase{"WithoutTheBusLibrary", World::NoBusLibrary}),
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
