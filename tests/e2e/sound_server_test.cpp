// Sound on the desktop's own sound server, each test with a real server it
// starts itself (PulseAudio, and PipeWire with WirePlumber and
// pipewire-pulse), its null sink's monitor recorded:
// - every sound a program asks for arrives once and whole;
// - the game's bounces arrive, on one stream for the session that names
//   the game and has the role "game";
// - frames go on at 25 a second while the server is stopped (SIGSTOP), and
//   the game still ends at once;
// - after the server is killed and started again, the bounces are heard again.
// The moments the game asked for its bounces come from the hand-over log
// (tests/sound/handover_log.cpp, preloaded); presented frames from the swap
// recorder. Where a server cannot run here the test is skipped and says why.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "sound/recording.h"
#include "sound/sound_server.h"
#include "sound/test_sounds.h"

namespace sound_server {

// The server's name in test names and failure messages.
void PrintTo(Kind kind, std::ostream* out) { *out << kindName(kind); }

}  // namespace sound_server

namespace {

using namespace std::chrono_literals;
using harness::Environment;
using sound_server::Kind;
using sound_server::SoundServer;

class SoundServerTest : public testing::TestWithParam<Kind> {};

std::string kindName(const testing::TestParamInfo<Kind>& param) { return sound_server::kindName(param.param); }

#define START_SERVER_OR_SKIP(server)                                          \
  do {                                                                        \
    const std::string whyNot = (server).start();                              \
    if (!whyNot.empty()) GTEST_SKIP() << "no sound server here: " << whyNot;  \
  } while (false)

// The chirp as the recording finds it: its length and loudness.
recording::Burst chirpBurst() {
  const test_sounds::Sound s = test_sounds::chirp();
  std::vector<int> samples;
  for (int i = 0; i < s.frames(); ++i) samples.push_back(test_sounds::sample16(s, i));
  const std::vector<recording::Burst> found = recording::bursts(samples, s.rate);
  return found.empty() ? recording::Burst{} : found.front();
}

// A finished recording: the sounds in it, and when it was stopped.
struct Recorded {
  std::vector<recording::Burst> bursts;
  double stoppedAt = 0;
};

// How long a sound may take from its call to the recording: a sound reaches
// the monitor after it played, and a sink that does not rewind plays it
// after what it had rendered ahead.
constexpr double recordingLag = 1.5;

Recorded finishRecording(harness::Process& parec, const std::string& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(recordingLag * 1000)));
  Recorded r;
  r.stoppedAt = harness::monotonicSeconds();
  parec.stop(2000ms);
  r.bursts = recording::bursts(recording::readS16(path), sound_server::recordRate);
  return r;
}

std::string describe(const std::vector<recording::Burst>& bursts) {
  std::ostringstream out;
  for (const recording::Burst& b : bursts) out << "\n  at " << b.start << " s: " << b.length << " s, rms " << b.rms;
  return out.str();
}

// Twelve chirps 400 ms apart from the sound probe, under the environment
// given and with an ALSA configuration of its own (`alsa`; empty: one that
// captures to a file, which must stay empty): each must be in the server's
// recorded monitor once and whole. Returns the node latency the probe's
// stream asked of a PipeWire graph while it played (0 for PulseAudio).
double checkEverySoundArrivesOnceAndWhole(SoundServer& server, harness::Environment env, const std::string& alsa) {
  harness::Process parec;
  const std::string recorded = server.dir().file("monitor.raw");
  EXPECT_TRUE(server.startRecording(&parec, recorded));

  // The first also starts the probe's sound thread and connects.
  constexpr int sounds = 12;
  std::vector<std::string> steps;
  for (int i = 0; i < sounds; ++i) steps.insert(steps.end(), {"play:1", "sleep:400"});
  harness::TempDir dir;
  const std::string alsaCapture = dir.file("alsa.raw");
  const std::string alsaConfig = dir.file("alsa.conf");
  EXPECT_TRUE(alsa.empty() ? harness::writeAlsaCaptureConfig(alsaConfig, alsaCapture)
                           : harness::writeTextFile(alsaConfig, alsa));
  harness::ProcessOptions options;
  options.path = harness::binDir() + "/kwomp_sound_probe";
  options.args = steps;
  options.env = std::move(env);
  options.env.push_back({"ALSA_CONFIG_PATH", alsaConfig});
  options.stdoutPath = dir.file("stdout");
  options.stderrPath = dir.file("stderr");
  harness::Process probe;
  if (!probe.start(options)) return 0;
  std::this_thread::sleep_for(1500ms);
  const double latency = server.kind() == Kind::PipeWire ? server.nodeLatency("kwomp_sound_probe") : 0;
  const harness::ExitStatus status = probe.wait(30000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << probe.stderrText();
  EXPECT_EQ(probe.stderrText(), "");

  const std::vector<recording::Burst> bursts = finishRecording(parec, recorded).bursts;
  EXPECT_EQ(bursts.size(), static_cast<std::size_t>(sounds)) << describe(bursts);
  if (bursts.empty()) return latency;
  // Each as long as the chirp, all equally loud (the server's mixing may
  // change the level, within reason, but the same for every one).
  const recording::Burst chirp = chirpBurst();
  std::vector<double> levels;
  for (const recording::Burst& b : bursts) levels.push_back(b.rms);
  std::sort(levels.begin(), levels.end());
  const double level = levels[levels.size() / 2];
  EXPECT_GT(level, 0.7 * chirp.rms);
  EXPECT_LT(level, 1.5 * chirp.rms);
  for (const recording::Burst& b : bursts) {
    SCOPED_TRACE(testing::Message() << "sound at " << b.start << " s");
    EXPECT_NEAR(b.length, chirp.length, 0.02) << "cut off or broken up";
    EXPECT_NEAR(b.rms, level, 0.05 * level);
  }
  if (alsa.empty()) {
    EXPECT_EQ(harness::readTextFile(alsaCapture), "") << "with a server there, nothing goes to ALSA";
  }
  return latency;
}

// The graph's period that a client leaves as it is: PipeWire's default of
// 1024 frames at 48 kHz; a stream asking for less makes everyone wake more
// often, one asking for more than twice that makes everyone late.
void expectGraphKeepsItsPeriod(double latency) {
  EXPECT_GE(latency * 48000, 1024) << "node.latency " << latency << " s";
  EXPECT_LT(latency * 48000, 2048) << "node.latency " << latency << " s";
}

TEST_P(SoundServerTest, EverySoundArrivesOnceAndWhole) {
  SoundServer server(GetParam());
  START_SERVER_OR_SKIP(server);
  const double latency = checkEverySoundArrivesOnceAndWhole(server, server.clientEnvironment(), "");
  if (GetParam() == Kind::PipeWire) expectGraphKeepsItsPeriod(latency);
}

// Where PipeWire is reached through its ALSA plugin (no pulse server for
// the program), the same, and the ALSA period does not set the graph's.
TEST(SoundThroughPipeWireAlsa, EverySoundArrivesOnceAndWholeAndTheGraphKeepsItsPeriod) {
  const char* folder = std::getenv("KWOMP_PIPEWIRE_ALSA_PLUGIN");
  const std::string plugin =
      std::string(folder && *folder ? folder : "/var/cache/kwomp/pipewire-alsa") + "/libasound_module_pcm_pipewire.so";
  if (access(plugin.c_str(), R_OK) != 0) GTEST_SKIP() << "no PipeWire ALSA plugin at " << plugin << " (scripts/setup puts it there)";
  SoundServer server(Kind::PipeWire);
  START_SERVER_OR_SKIP(server);
  harness::Environment env = server.pipewireClientEnvironment();
  env.push_back({"PULSE_SERVER", server.dir().file("no-sound-server")});
  const double latency = checkEverySoundArrivesOnceAndWhole(
      server, env, "pcm_type.pipewire { lib \"" + plugin + "\" }\npcm.!default { type pipewire }\n");
  expectGraphKeepsItsPeriod(latency);
}

// The game under the server, with the hand-over log and a recording.
struct ServerGame {
  harness::Play play;
  harness::Game& game = play.game;
  std::string handovers;

  std::vector<double> handoverTimes() const {
    std::vector<double> times;
    std::istringstream in(harness::readTextFile(handovers));
    for (double t; in >> t;) times.push_back(t);
    return times;
  }
  // Waits until `count` more bounces than now were asked for.
  bool waitForBounces(std::size_t count, harness::Millis timeout) const {
    const std::size_t want = handoverTimes().size() + count;
    return harness::waitUntil([&] { return handoverTimes().size() >= want; }, timeout, 20ms);
  }
};

void startServerGame(ServerGame& g, const SoundServer& server) {
  harness::PlayOptions options;
  options.game.env = server.clientEnvironment();
  g.handovers = server.dir().file("handovers.log");
  options.game.env.push_back({"LD_PRELOAD", harness::swapRecorderPath() + ":" + harness::binDir() +
                                                "/libkwomp_handover_log.so"});
  options.game.env.push_back({"KWOMP_HANDOVER_LOG", g.handovers});
  ASSERT_TRUE(harness::startPlay(g.play, options));
  // An arrow key starts the game; its first step lands the ball, and it
  // bounces on from there.
  ASSERT_TRUE(harness::pressKey(g.play.display(), XK_Right));
  ASSERT_TRUE(g.waitForBounces(1, 5000ms)) << "no bounce asked for\n" << g.game.output();
}

std::size_t countBetween(const std::vector<double>& times, double from, double to) {
  return static_cast<std::size_t>(std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
}

// The value of a property in pactl's listing, "" when it has none.
std::string property(const std::string& listing, const std::string& name) {
  const std::string key = name + " = \"";
  const std::size_t at = listing.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return listing.substr(from, listing.find('"', from) - from);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_P(SoundServerTest, GameBouncesOnOneNamedStreamAndNeverWaitsForTheServer) {
  SoundServer server(GetParam());
  START_SERVER_OR_SKIP(server);
  harness::ProcessOptions subscribe;
  subscribe.path = "pactl";
  subscribe.args = {"subscribe"};
  subscribe.env = server.clientEnvironment();
  subscribe.stdoutPath = server.dir().file("events.txt");
  harness::Process events;
  ASSERT_TRUE(events.start(subscribe));
  harness::Process parec;
  const std::string recorded = server.dir().file("monitor.raw");
  ASSERT_TRUE(server.startRecording(&parec, recorded));

  ServerGame g;
  ASSERT_NO_FATAL_FAILURE(startServerGame(g, server));
  const double playFrom = g.handoverTimes().front();
  ASSERT_TRUE(g.waitForBounces(5, 15000ms)) << g.game.output();
  std::this_thread::sleep_for(300ms);

  // One stream, named for the game (its file name) with the role "game".
  const std::string inputs = server.pactl({"list", "sink-inputs"});
  EXPECT_EQ(occurrences(inputs, "Sink Input #"), 1u) << inputs;
  EXPECT_EQ(property(inputs, "media.role"), "game") << inputs;
  EXPECT_EQ(property(inputs, "application.name"), "kwomp") << inputs;
  EXPECT_EQ(property(inputs, "application.icon_name"), "kwomp") << inputs;
  EXPECT_EQ(property(inputs, "media.name"), "kwomp") << inputs;

  // The server stopped: frames and bounces go on at their pace.
  ASSERT_TRUE(server.pause());
  const double stoppedFrom = harness::monotonicSeconds();
  std::this_thread::sleep_for(4000ms);
  const double stoppedTo = harness::monotonicSeconds();
  const std::size_t framesStopped = harness::countSwapsBetween(g.game.swaps(), stoppedFrom, stoppedTo);
  const std::size_t bouncesStopped = countBetween(g.handoverTimes(), stoppedFrom, stoppedTo);
  ASSERT_TRUE(server.resume());
  EXPECT_GE(framesStopped, 80u) << "frames held up by a stopped server";
  EXPECT_GE(bouncesStopped, 1u) << "no bounce while the server was stopped: the check shows nothing";

  // After it goes on, the bounces are heard again. Every bounce but those
  // asked for while the server was stopped (skipped, or not started once
  // they were stale) is in the recording, once; those asked for in its last
  // moments may not have reached it yet, and one asked for just before the
  // stop may have been caught by it (then it is stale when the server
  // answers, and stays silent).
  ASSERT_TRUE(g.waitForBounces(3, 15000ms)) << g.game.output();
  const Recorded r = finishRecording(parec, recorded);
  const std::vector<double> asked = g.handoverTimes();
  const std::size_t surely = countBetween(asked, playFrom, r.stoppedAt - recordingLag) - bouncesStopped;
  const std::size_t atMost = countBetween(asked, playFrom, r.stoppedAt) - bouncesStopped;
  EXPECT_GE(r.bursts.size() + 1, surely) << describe(r.bursts);
  EXPECT_LE(r.bursts.size(), atMost) << describe(r.bursts);

  // Ending the game while the server is stopped: at once, with status 0.
  ASSERT_TRUE(server.pause());
  ASSERT_TRUE(harness::pressKey(g.play.display(), XK_Return));
  const harness::ExitStatus status = g.game.process.wait(10000ms);
  ASSERT_TRUE(server.resume());
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << g.game.output();
  EXPECT_EQ(g.game.output(), "");

  // The server saw one stream for the whole session.
  std::this_thread::sleep_for(200ms);
  events.stop(2000ms);
  EXPECT_EQ(occurrences(events.stdoutText(), "'new' on sink-input"), 1u) << events.stdoutText();
}

TEST_P(SoundServerTest, GameIsHeardAgainAfterTheServerRestarts) {
  SoundServer server(GetParam());
  START_SERVER_OR_SKIP(server);
  ServerGame g;
  ASSERT_NO_FATAL_FAILURE(startServerGame(g, server));
  ASSERT_TRUE(g.waitForBounces(1, 10000ms)) << g.game.output();

  // Without a server the game plays on.
  server.kill();
  const double goneFrom = harness::monotonicSeconds();
  ASSERT_TRUE(g.waitForBounces(2, 10000ms)) << g.game.output();
  const double goneTo = harness::monotonicSeconds();
  const std::size_t frames = harness::countSwapsBetween(g.game.swaps(), goneFrom, goneTo);
  EXPECT_GE(static_cast<double>(frames), 0.8 * 25 * (goneTo - goneFrom)) << "frames stalled without a server";

  const std::string whyNot = server.restart();
  ASSERT_EQ(whyNot, "");
  harness::Process parec;
  const std::string recorded = server.dir().file("monitor-after.raw");
  ASSERT_TRUE(server.startRecording(&parec, recorded));
  const double backFrom = harness::monotonicSeconds();
  ASSERT_TRUE(g.waitForBounces(4, 15000ms)) << g.game.output();
  const Recorded r = finishRecording(parec, recorded);
  // The first bounce may come before the next try to connect is due; from
  // the next one on, every bounce is heard.
  const std::vector<double> asked = g.handoverTimes();
  const std::size_t surely = countBetween(asked, backFrom, r.stoppedAt - recordingLag);
  EXPECT_GE(r.bursts.size() + 1, surely) << describe(r.bursts);
  EXPECT_GE(r.bursts.size(), 2u) << describe(r.bursts);
  EXPECT_LE(r.bursts.size(), countBetween(asked, backFrom, r.stoppedAt)) << describe(r.bursts);
  const std::string inputs = server.pactl({"list", "sink-inputs"});
  EXPECT_EQ(property(inputs, "media.role"), "game") << inputs;

  ASSERT_TRUE(harness::pressKey(g.play.display(), XK_Return));
  const harness::ExitStatus status = g.game.process.wait(10000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << g.game.output();
}

// A server that is not there when the game starts (its socket is missing:
// the game plays on ALSA and has no need of the server's library yet) is
// found by a sound once it runs, and heard from then on.
TEST_P(SoundServerTest, GameIsHeardOnAServerThatStartsAfterIt) {
  SoundServer server(GetParam());
  ServerGame g;
  ASSERT_NO_FATAL_FAILURE(startServerGame(g, server));
  ASSERT_TRUE(g.waitForBounces(1, 10000ms)) << g.game.output();
  EXPECT_GT(g.game.soundBytes(), 0u) << "the first bounces were not played on ALSA";

  START_SERVER_OR_SKIP(server);
  harness::Process parec;
  const std::string recorded = server.dir().file("monitor.raw");
  ASSERT_TRUE(server.startRecording(&parec, recorded));
  ASSERT_TRUE(g.waitForBounces(4, 15000ms)) << g.game.output();
  const Recorded r = finishRecording(parec, recorded);
  EXPECT_GE(r.bursts.size(), 2u) << describe(r.bursts);
  const std::string inputs = server.pactl({"list", "sink-inputs"});
  EXPECT_EQ(property(inputs, "media.role"), "game") << inputs;

  ASSERT_TRUE(harness::pressKey(g.play.display(), XK_Return));
  const harness::ExitStatus status = g.game.process.wait(10000ms);
  EXPECT_TRUE(status.exitedWith(0)) << status << "\n" << g.game.output();
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerTest, testing::Values(Kind::PulseAudio, Kind::PipeWire), kindName);

}  // namespace
