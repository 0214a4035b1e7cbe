// A bump in the hand at every landing: the real game on a private X server
// and a private session bus with the real feedbackd (Debian's package), the
// bus watched by dbus-monitor. One TriggerFeedback per bounce (each bounce
// counted where the game hands its sound over: the preloaded handover log),
// naming the game, the event and the "quiet" profile hint; feedbackd plays
// no sound for it; a silent profile plays nothing; and the frames keep their
// pace while the service is hung or gone.
#include <gtest/gtest.h>
// X headers after GoogleTest: Xlib's None and Bool macros clash with it.
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace {

using namespace harness;
using namespace std::chrono_literals;

const std::string feedbackdPath = "/usr/libexec/feedbackd";

// One TriggerFeedback call as dbus-monitor shows it.
struct Trigger {
  std::string appId, event, profile;
  int timeout = 0;
};

// The TriggerFeedback calls in dbus-monitor's output, in order.
std::vector<Trigger> triggers(const std::string& monitorOutput) {
  std::vector<Trigger> found;
  std::istringstream in(monitorOutput);
  Trigger* current = nullptr;
  std::vector<std::string> strings;
  const auto finish = [&] {
    if (!current) return;
    if (strings.size() >= 4) {
      current->appId = strings[0];
      current->event = strings[1];
      if (strings[2] == "profile") current->profile = strings[3];
    }
    current = nullptr;
  };
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(" ")) {
      finish();
      if (line.starts_with("method call") && line.find("member=TriggerFeedback") != std::string::npos) {
        found.emplace_back();
        current = &found.back();
        strings.clear();
      }
      continue;
    }
    if (!current) continue;
    const std::size_t quote = line.find("string \"");
    if (quote != std::string::npos) {
      const std::size_t start = quote + 8;
      strings.push_back(line.substr(start, line.rfind('"') - start));
    } else if (const std::size_t at = line.find("int32 "); at != std::string::npos) {
      current->timeout = std::stoi(line.substr(at + 6));
    }
  }
  finish();
  return found;
}

int countLines(const std::string& text, const std::string& part) {
  int count = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// The feedback daemon, a monitor of its calls and the game, on one private
// session bus and X server.
struct Phone {
  TempDir dir;
  SessionBus bus;
  Process feedbackd;
  Process monitor;
  Play play;
  std::string handovers;

  // GLib writes its debug lines to standard output, warnings to standard error.
  std::string feedbackdLog() const { return feedbackd.stdoutText() + feedbackd.stderrText(); }
  std::vector<Trigger> calls() const { return triggers(monitor.stdoutText()); }
  std::size_t bounces() const {
    std::istringstream in(readTextFile(handovers));
    std::size_t count = 0;
    for (double t; in >> t;) ++count;
    return count;
  }
  Environment busEnvironment() const { return {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}; }
};

// A feedback theme of the test's own, in which only the "quiet" level has a
// feedback for the event (a sound, which feedbackd reports as it starts it,
// where the default theme's quiet rumble needs a vibration motor this machine
// lacks): whether it runs shows the level the event was given.
const char* levelTheme = R"({
  "name" : "default",
  "profiles" : [
    { "name" : "full", "feedbacks" : [] },
    { "name" : "quiet", "feedbacks" : [
        { "event-name" : "button-pressed", "type" : "Sound", "effect" : "button-pressed" } ] },
    { "name" : "silent", "feedbacks" : [] }
  ]
})";

bool startFeedbackd(Phone& p, bool levelThemeInstead = false) {
  const std::string config = p.dir.file("config");
  std::filesystem::create_directories(config + "/feedbackd/themes");
  if (levelThemeInstead && !writeTextFile(config + "/feedbackd/themes/default.json", levelTheme)) return false;
  ProcessOptions options;
  options.path = feedbackdPath;
  options.env = p.busEnvironment();
  options.env.insert(options.env.end(), {{"HOME", p.dir.path()},
                                         {"XDG_CONFIG_HOME", config},
                                         {"XDG_RUNTIME_DIR", p.dir.path()},
                                         {"GSETTINGS_BACKEND", "memory"},
                                         {"G_MESSAGES_DEBUG", "all"},
                                         {"NO_AT_BRIDGE", "1"},
                                         {"PULSE_SERVER", p.dir.file("no-sound-server")}});
  options.stdoutPath = p.dir.file("feedbackd.out");
  options.stderrPath = p.dir.file("feedbackd.err");
  if (!p.feedbackd.start(options)) return false;
  return waitUntil([&] { return p.feedbackdLog().find("was acquired") != std::string::npos; }, 10000ms);
}

void startPhone(Phone& p, bool levelThemeInstead = false) {
  ASSERT_TRUE(p.bus.start());
  ASSERT_TRUE(startFeedbackd(p, levelThemeInstead)) << p.feedbackd.status() << "\n" << p.feedbackdLog();
  ProcessOptions monitor;
  monitor.path = "dbus-monitor";
  monitor.args = {"--address", p.bus.address(), "type='method_call',interface='org.sigxcpu.Feedback'",
                  "type='error'"};
  monitor.stdoutPath = p.dir.file("monitor.txt");
  ASSERT_TRUE(p.monitor.start(monitor));
  // It greets the bus before it watches.
  ASSERT_TRUE(waitUntil([&] { return !p.monitor.stdoutText().empty(); }, 10000ms));

  p.handovers = p.dir.file("handovers.log");
  PlayOptions play;
  play.game.env = p.busEnvironment();
  play.game.env.push_back({"LD_PRELOAD", swapRecorderPath() + ":" + binDir() + "/libkwomp_handover_log.so"});
  play.game.env.push_back({"KWOMP_HANDOVER_LOG", p.handovers});
  ASSERT_TRUE(startPlay(p.play, play));
  // An arrow key starts the game; its first step lands the ball.
  ASSERT_TRUE(pressKey(p.play.display(), XK_Right));
}

// Waits until `count` more bounces than now, and the monitor has seen a
// call for each bounce so far.
bool bounceAndBump(const Phone& p, std::size_t count) {
  const std::size_t want = p.bounces() + count;
  return waitUntil([&] { return p.bounces() >= want && p.calls().size() == p.bounces(); }, 20000ms, 20ms);
}

void skipWithoutPrograms() {
  if (findProgram(feedbackdPath).empty()) GTEST_SKIP() << feedbackdPath << " is missing (Debian's feedbackd)";
  if (findProgram("dbus-monitor").empty()) GTEST_SKIP() << "dbus-monitor is missing (Debian's dbus-bin)";
}

TEST(Haptics, OneQuietBumpPerBounceNamingTheGameAndNoFeedbackSound) {
  skipWithoutPrograms();
  Phone p;
  ASSERT_NO_FATAL_FAILURE(startPhone(p));
  EXPECT_TRUE(bounceAndBump(p, 5)) << p.bounces() << " bounces, " << p.calls().size() << " calls\n"
                                   << p.monitor.stdoutText() << p.play.game.output();
  const std::vector<Trigger> calls = p.calls();
  for (const Trigger& t : calls) {
    EXPECT_EQ(t.appId, KWOMP_APP_ID);
    EXPECT_EQ(t.event, "button-pressed");
    EXPECT_EQ(t.profile, "quiet");
    EXPECT_EQ(t.timeout, -1);
  }
  // feedbackd took each one for the game, and started no sound for any:
  // the default theme has the event's sound only at the "full" level.
  const std::string log = p.feedbackdLog();
  EXPECT_EQ(countLines(log, std::string("Event 'button-pressed' for '") + KWOMP_APP_ID + "'"),
            static_cast<int>(calls.size()))
      << log;
  EXPECT_EQ(countLines(log, "Sound event"), 0) << log;
  EXPECT_EQ(p.play.game.output(), "");
  std::cout << "[ figure   ] " << p.bounces() << " bounces, " << calls.size() << " TriggerFeedback calls\n";
}

TEST(Haptics, TheUsersSilentProfileGivesNothing) {
  skipWithoutPrograms();
  Phone p;
  ASSERT_NO_FATAL_FAILURE(startPhone(p, true));
  // The user's "full" profile: each bump runs at the level it asks for.
  ASSERT_TRUE(bounceAndBump(p, 3)) << p.monitor.stdoutText();
  const int ranAtQuiet = countLines(p.feedbackdLog(), "Sound event button-pressed");
  EXPECT_EQ(ranAtQuiet, static_cast<int>(p.calls().size())) << p.feedbackdLog();

  // The user switches to "silent" (as a phone's settings do): the bumps
  // still go to feedbackd, and it plays nothing for them.
  const RunResult silent =
      runProgram("env", {"DBUS_SESSION_BUS_ADDRESS=" + p.bus.address(), "fbcli", "--profile=silent"}, 10000ms);
  ASSERT_TRUE(silent.status.exitedWith(0)) << silent.output << silent.errors;
  ASSERT_TRUE(waitUntil([&] { return p.feedbackdLog().find("Switching profile to 'silent'") != std::string::npos; },
                        5000ms));
  const std::size_t callsBefore = p.calls().size();
  ASSERT_TRUE(bounceAndBump(p, 3)) << p.monitor.stdoutText();
  EXPECT_GE(p.calls().size(), callsBefore + 3);
  EXPECT_EQ(countLines(p.feedbackdLog(), "Sound event button-pressed"), ranAtQuiet) << p.feedbackdLog();
}

// The service stopped (SIGSTOP: it takes calls and never answers) or gone:
// the game draws on at its pace, sends one bump at a time to a hung service,
// none to a missing one, and bumps again once the service is back.
TEST(Haptics, FramesKeepTheirPaceWhileTheServiceIsHungOrGone) {
  skipWithoutPrograms();
  Phone p;
  ASSERT_NO_FATAL_FAILURE(startPhone(p));
  ASSERT_TRUE(bounceAndBump(p, 2)) << p.monitor.stdoutText();

  const auto framesOver = [&](double seconds) {
    const double from = monotonicSeconds();
    waitUntil([&] { return monotonicSeconds() > from + seconds; }, Millis(static_cast<int>(seconds * 1000) + 5000));
    return countSwapsBetween(p.play.game.swaps(), from, from + seconds);
  };

  ASSERT_TRUE(p.feedbackd.signal(SIGSTOP));
  const std::size_t bouncesBeforeHang = p.bounces(), callsBeforeHang = p.calls().size();
  const std::size_t hungFrames = framesOver(6.0);
  const std::size_t hungBounces = p.bounces() - bouncesBeforeHang;
  const std::size_t hungCalls = p.calls().size() - callsBeforeHang;
  // 25 frames a second; a loaded machine may drop some.
  EXPECT_GE(hungFrames, 120u);
  EXPECT_GE(hungBounces, 3u);
  // Each call is given up after 2 s: at most one every 2 s, never one per bounce.
  EXPECT_LE(hungCalls, 4u) << hungBounces << " bounces";

  p.feedbackd.kill();
  const std::size_t callsBeforeGone = p.calls().size();
  const std::size_t goneFrames = framesOver(6.0);
  EXPECT_GE(goneFrames, 120u);
  // The call that finds the service missing, and none after it.
  EXPECT_LE(p.calls().size(), callsBeforeGone + 1) << p.monitor.stdoutText();
  EXPECT_TRUE(p.play.game.process.running());

  // Back on the bus: the bumps come again.
  ASSERT_TRUE(startFeedbackd(p)) << p.feedbackdLog();
  const std::size_t callsBeforeBack = p.calls().size();
  EXPECT_TRUE(waitUntil([&] { return p.calls().size() >= callsBeforeBack + 2; }, 15000ms))
      << p.monitor.stdoutText();
  EXPECT_EQ(p.play.game.output(), "");
  std::cout << "[ figure   ] service hung: " << hungFrames << " frames in 6 s, " << hungBounces << " bounces, "
            << hungCalls << " calls; gone: " << goneFrames << " frames in 6 s\n";
}

}  // namespace
