// PlaySoundW through the real ALSA library, in a running program (the sound
// probe, which carries the sounds of tests/sound/test_sounds.h), under ALSA
// configurations written by the test:
// - a default PCM that writes everything it is given to a file (the file
//   plugin; it also keeps frames that are dropped before they are played),
//   alone or behind a plug that converts to 48 kHz stereo;
// - the paced sink, a test sound card that plays in real time and records
//   only what it has played, so a sound cut off shows as cut off;
// - configurations without any sound device.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "sound/test_sounds.h"

namespace {

using namespace std::chrono_literals;
using namespace test_sounds;

constexpr int deviceRate = 48000;

struct ProbeRun {
  harness::ExitStatus status;
  std::string output;                            // the probe's stdout: one "<step> -> <result>" line per call
  std::string errors;                            // its stderr
  std::vector<std::uint8_t> played;              // all of it, in order
  std::vector<std::vector<std::uint8_t>> files;  // what each opening of a file device wrote
};

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A configuration for a capture file path.
using ConfigFor = std::string (*)(const std::string& capture);

// Everything the program writes, as it is.
std::string fileDevice(const std::string& capture) {
  return "pcm.!default { type file; slave.pcm { type null }; file \"" + capture + "\"; format raw }\n";
}

// A plug converting to 48 kHz stereo 16-bit in front of the file; a device
// opened again writes to the next free file of PATH.0001, PATH.0002, ...
// The plug's rate converter is named, so that the installed converter
// plugins (each with a delay of its own) do not change what is recorded.
std::string convertingFileDevice(const std::string& capture) {
  return "defaults.pcm.rate_converter \"linear\"\n"
         "pcm.!default { type plug; slave { pcm \"capture\"; rate " + std::to_string(deviceRate) +
         "; channels 2; format S16_LE } }\n"
         "pcm.capture { type file; slave.pcm { type null }; file \"" +
         capture + "\"; format raw; truncate false }\n";
}

// A plug in front of the paced sink, which takes the probe's 16-bit sounds as they are.
std::string pacedDevice(const std::string& capture) {
  return "pcm_type.pacedsink { lib \"" + harness::binDir() +
         "/libasound_module_pcm_pacedsink.so\" }\n"
         "pcm.!default { type plug; slave.pcm \"sink\" }\n"
         "pcm.sink { type pacedsink; file \"" +
         capture + "\" }\n";
}

ProbeRun runProbe(ConfigFor config, const std::vector<std::string>& steps, const harness::Environment& env = {}) {
  harness::TempDir dir;
  const std::string capture = dir.file("played.raw");
  const std::string alsaConfig = dir.file("alsa.conf");
  EXPECT_TRUE(harness::writeTextFile(alsaConfig, config(capture)));
  harness::ProcessOptions options;
  options.path = harness::binDir() + "/kwomp_sound_probe";
  options.args = steps;
  options.env = {{"ALSA_CONFIG_PATH", alsaConfig}, {"PULSE_SERVER", dir.file("no-sound-server")}};
  // The caller's variables win over the defaults above.
  for (const harness::EnvVar& var : env) {
    std::erase_if(options.env, [&](const harness::EnvVar& have) { return have.name == var.name; });
    options.env.push_back(var);
  }
  options.stdoutPath = dir.file("stdout");
  options.stderrPath = dir.file("stderr");
  harness::Process probe;
  ProbeRun run;
  if (!probe.start(options)) return run;
  run.status = probe.wait(30000ms);
  run.output = probe.stdoutText();
  run.errors = probe.stderrText();
  // A file device opened again writes to a new file, named with a sequence number.
  run.files.push_back(readBytes(capture));
  for (int n = 1; n < 10000; ++n) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%04d", n);
    if (!std::ifstream(capture + suffix)) break;
    run.files.push_back(readBytes(capture + suffix));
  }
  for (const std::vector<std::uint8_t>& bytes : run.files)
    run.played.insert(run.played.end(), bytes.begin(), bytes.end());
  return run;
}

// 16-bit little-endian samples.
std::vector<int> samples16(const std::vector<std::uint8_t>& bytes) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<std::int16_t>(readLe16(&bytes[i])));
  return out;
}

// The sound's samples of one channel as 16-bit values (8-bit ones scaled up).
std::vector<int> channelOf(const Sound& s, int channel) {
  std::vector<int> out;
  for (int f = 0; f < s.frames(); ++f) {
    const int i = f * s.channels + channel;
    out.push_back(s.bits == 16 ? sample16(s, i) : (s.samples[static_cast<std::size_t>(i)] - 128) * 256);
  }
  return out;
}

double rms(const std::vector<int>& v) {
  double sum = 0;
  for (int x : v) sum += static_cast<double>(x) * x;
  return v.empty() ? 0 : std::sqrt(sum / static_cast<double>(v.size()));
}

// Sign changes, a measure of pitch over a stretch of samples.
int zeroCrossings(const std::vector<int>& v) {
  int n = 0;
  for (std::size_t i = 1; i < v.size(); ++i)
    if ((v[i - 1] < 0) != (v[i] < 0)) ++n;
  return n;
}

// A sound may be followed by silence, less than one of the device's periods
// (the program rounds what it writes up to whole periods); never more than this.
std::size_t maxSilenceAt(int rate) { return static_cast<std::size_t>(0.06 * rate); }

// Checks that mono samples are the clips one after another, each but the
// first possibly after some silence, then at most some silence. Empty when
// they are; else what differs.
std::string matchClips(const std::vector<int>& played, const std::vector<std::vector<int>>& clips,
                       std::size_t maxSilence) {
  const auto silent = [](auto from, auto to) { return std::all_of(from, to, [](int x) { return x == 0; }); };
  auto at = played.begin();
  for (std::size_t k = 0; k < clips.size(); ++k) {
    const std::vector<int>& clip = clips[k];
    const std::size_t window = (k == 0 ? 0 : maxSilence) + clip.size();
    const auto windowEnd =
        static_cast<std::size_t>(played.end() - at) < window ? played.end() : at + static_cast<long>(window);
    const auto found = std::search(at, windowEnd, clip.begin(), clip.end());
    if (found == windowEnd)
      return "clip " + std::to_string(k) + " is not at sample " + std::to_string(at - played.begin()) +
             (k == 0 ? "" : " or shortly after");
    if (!silent(at, found)) return "something other than silence comes before clip " + std::to_string(k);
    at = found + static_cast<long>(clip.size());
  }
  if (static_cast<std::size_t>(played.end() - at) > maxSilence)
    return std::to_string(played.end() - at) + " samples follow the last clip";
  if (!silent(at, played.end())) return "something other than silence follows the last clip";
  return "";
}

// What the probe prints for the steps (sleeps print nothing) and the results of its calls.
std::string resultLines(const std::vector<std::string>& steps, const std::vector<int>& results) {
  std::string text;
  std::size_t next = 0;
  for (const std::string& step : steps) {
    if (step.starts_with("sleep:")) continue;
    text += step + " -> " + (next < results.size() ? std::to_string(results[next++]) : "?") + "\n";
  }
  return text;
}

TEST(SoundThroughAlsa, OneSoundPutsExactlyItsSamplesOnTheDevice) {
  const ProbeRun run = runProbe(fileDevice, {"play:1"});
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(run.output, "play:1 -> 1\n");
  EXPECT_EQ(matchClips(samples16(run.played), {channelOf(chirp(), 0)}, maxSilenceAt(11025)), "");
}

// Where the sound server's library is not what it should be (here a
// libpulse.so.0 without its entry points comes first on the library path),
// sounds go to ALSA all the same, and nothing is said about it. (The server
// named is something that is there, so that the library is loaded.)
TEST(SoundThroughAlsa, WithoutTheServersLibrarySoundsPlayOnAlsa) {
  harness::TempDir dir;
  const std::string notAServer = dir.file("not-a-server");
  ASSERT_TRUE(harness::writeTextFile(notAServer, ""));
  const ProbeRun run = runProbe(fileDevice, {"play:1", "sleep:300", "play:1"},
                                {{"LD_LIBRARY_PATH", harness::binDir() + "/empty-libpulse"},
                                 {"PULSE_SERVER", "unix:" + notAServer}});
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(matchClips(samples16(run.played), {channelOf(chirp(), 0), channelOf(chirp(), 0)}, maxSilenceAt(11025)),
            "");
}

// A runtime folder that is no private folder of the user's (here a regular
// file) is no place to look for the user's sound server: said once, and the
// sounds play on ALSA (the sound server's library would complain at every
// sound).
TEST(SoundThroughAlsa, ABrokenRuntimeFolderIsSaidOnceAndSoundsPlayOnAlsa) {
  harness::TempDir dir;
  const std::string notAFolder = dir.file("runtime");
  ASSERT_TRUE(harness::writeTextFile(notAFolder, ""));
  const ProbeRun run = runProbe(fileDevice, {"play:1", "sleep:300", "play:1", "sleep:300", "play:1"},
                                {{"XDG_RUNTIME_DIR", notAFolder}, {"PULSE_SERVER", ""}});
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
  EXPECT_NE(run.errors.find("\"" + notAFolder + "\" is not a folder"), std::string::npos) << run.errors;
  EXPECT_EQ(matchClips(samples16(run.played),
                       {channelOf(chirp(), 0), channelOf(chirp(), 0), channelOf(chirp(), 0)}, maxSilenceAt(11025)),
            "");
}

// Each case plays sounds one after another (each left to end) to a device
// that takes only 48 kHz stereo: every sound must arrive converted, whole,
// with its loudness and pitch in each channel. A sound in a format other
// than the last one's reopens the device (so here each lands in a file of
// its own) rather than being fed to it in the old format.
struct ConversionCase {
  const char* name;
  std::vector<Sound> sounds;
  std::vector<std::string> steps;
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class SoundConversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(SoundConversion, KeepsLengthLoudnessAndPitch) {
  const ConversionCase& c = GetParam();
  const ProbeRun run = runProbe(convertingFileDevice, c.steps);
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  ASSERT_EQ(run.files.size(), c.sounds.size()) << "times the device was opened";
  for (std::size_t k = 0; k < c.sounds.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "sound " << k);
    const Sound& s = c.sounds[k];
    const std::vector<int> played = samples16(run.files[k]);
    const std::size_t playedFrames = played.size() / 2;
    // The converter may put a few silent frames first.
    std::size_t at = 0;
    while (at < playedFrames && played[2 * at] == 0 && played[2 * at + 1] == 0) ++at;
    EXPECT_LE(at, 4u);
    const std::size_t frames =
        static_cast<std::size_t>(s.frames()) * deviceRate / static_cast<std::size_t>(s.rate);
    ASSERT_LE(at + frames, playedFrames) << "the sound is cut off";
    EXPECT_LE(playedFrames - at - frames, maxSilenceAt(deviceRate)) << "more than the sound was played";
    for (int channel = 0; channel < 2; ++channel) {
      SCOPED_TRACE(testing::Message() << "channel " << channel);
      const std::vector<int> source = channelOf(s, s.channels == 1 ? 0 : channel);
      std::vector<int> got;
      for (std::size_t f = at; f < at + frames; ++f)
        got.push_back(played[2 * f + static_cast<std::size_t>(channel)]);
      EXPECT_NEAR(rms(got), rms(source), 0.1 * rms(source));
      EXPECT_NEAR(zeroCrossings(got), zeroCrossings(source), 0.05 * zeroCrossings(source) + 2);
    }
  }
}

std::string conversionName(const testing::TestParamInfo<ConversionCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Sounds, SoundConversion,
                         testing::Values(ConversionCase{"Mono16At11025", {chirp()}, {"play:1"}},
                                         ConversionCase{"Stereo8At22050", {stereo8()}, {"play:3"}},
                                         ConversionCase{
                                             "NewFormatAfterAnother",
                                             {chirp(), stereo8(), chirp()},
                                             {"play:1", "sleep:300", "play:3", "sleep:300", "play:1"}}),
                         conversionName);

// The first sound of a run starts the sound thread, which loads the sound
// server's library and looks for a server first, so it starts a little
// after its call. Runs that time one sound against the next begin with a
// chirp played to its end; this checks it and returns what follows it.
const std::vector<std::string> warmUp = {"play:1", "sleep:300"};

std::vector<std::string> afterWarmUp(const std::vector<std::string>& steps) {
  std::vector<std::string> all = warmUp;
  all.insert(all.end(), steps.begin(), steps.end());
  return all;
}

std::vector<int> playedAfterWarmUp(const std::vector<int>& played) {
  const std::vector<int> chirped = channelOf(chirp(), 0);
  if (played.size() < chirped.size() || !std::equal(chirped.begin(), chirped.end(), played.begin())) {
    ADD_FAILURE() << "the run does not begin with the warm-up chirp";
    return {};
  }
  auto rest = played.begin() + static_cast<long>(chirped.size());
  while (rest != played.end() && *rest == 0) ++rest;
  return {rest, played.end()};
}

TEST(SoundThroughAlsa, SecondSoundCutsTheFirstAndStartsFromItsBeginning) {
  // The tone lasts a second; the chirp comes 100 ms into it.
  const ProbeRun run = runProbe(pacedDevice, afterWarmUp({"play:2", "sleep:100", "play:1", "sleep:400"}));
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(run.output, "play:1 -> 1\nplay:2 -> 1\nplay:1 -> 1\n");

  const std::vector<int> played = playedAfterWarmUp(samples16(run.played));
  const std::vector<int> first = channelOf(tone(), 0);
  const std::vector<int> second = channelOf(chirp(), 0);
  const auto secondAt = std::search(played.begin(), played.end(), second.begin(), second.end());
  ASSERT_NE(secondAt, played.end()) << "the second sound was not played whole";
  const auto cut = static_cast<std::size_t>(secondAt - played.begin());
  // The tone played on while the program slept for 100 ms (the call did not
  // wait for it; it starts on the sound thread, a little after the call),
  // and stopped where the chirp began, long before its end.
  EXPECT_GE(cut, static_cast<std::size_t>(tone().rate / 20));
  ASSERT_LT(cut, first.size());
  EXPECT_EQ(std::vector<int>(played.begin(), secondAt),
            std::vector<int>(first.begin(), first.begin() + static_cast<long>(cut)));
  EXPECT_EQ(matchClips(std::vector<int>(secondAt, played.end()), {second}, maxSilenceAt(11025)), "");
}

TEST(SoundThroughAlsa, SoundsLeftAlonePlayToTheirEnd) {
  // Two chirps, each after the previous one has run out, then the one-second
  // tone, longer than the least buffer asked for.
  const ProbeRun run =
      runProbe(pacedDevice, {"play:1", "sleep:300", "play:1", "sleep:300", "play:2", "sleep:1300"});
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(
      matchClips(samples16(run.played), {channelOf(chirp(), 0), channelOf(chirp(), 0), channelOf(tone(), 0)},
                 maxSilenceAt(11025)),
      "");
}

class SoundStop : public testing::TestWithParam<const char*> {};

TEST_P(SoundStop, StopsThePlayingSound) {
  const std::string stop = GetParam();
  const ProbeRun run = runProbe(pacedDevice, afterWarmUp({"play:2", "sleep:100", stop, "sleep:300"}));
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(run.output, "play:1 -> 1\nplay:2 -> 1\n" + stop + " -> 1\n");
  const std::vector<int> played = playedAfterWarmUp(samples16(run.played));
  const std::vector<int> whole = channelOf(tone(), 0);
  EXPECT_GE(played.size(), whole.size() / 20);
  ASSERT_LT(played.size(), whole.size());
  EXPECT_EQ(played, std::vector<int>(whole.begin(), whole.begin() + static_cast<long>(played.size())));
}

std::string stopName(const testing::TestParamInfo<const char*>& param) {
  return std::string(param.param) == "purge" ? "Purge" : "NullSound";
}

INSTANTIATE_TEST_SUITE_P(Calls, SoundStop, testing::Values("purge", "stop"), stopName);

TEST(SoundThroughAlsa, CallsThatCannotPlayReturnFalseAndPlayNothing) {
  const std::vector<std::string> steps = {
      "play:99",        // no such resource
      "play:4",         // a data chunk longer than the resource
      "flags:1:1",      // not a resource: a sound alias or file name
      "flags:40004:1",  // synchronous
      "flags:4000d:1",  // looping
      "play:5",         // no samples: nothing to play, but not an error
      "play:1",
  };
  const ProbeRun run = runProbe(fileDevice, steps);
  ASSERT_TRUE(run.status.exitedWith(0)) << run.status << "\n" << run.errors;
  EXPECT_EQ(run.output, resultLines(steps, {0, 0, 0, 0, 0, 1, 1}));
  EXPECT_EQ(matchClips(samples16(run.played), {channelOf(chirp(), 0)}, maxSilenceAt(11025)), "");
}

// Configurations in which "default" leads to no device at all.
std::string noConfiguration(const std::string&) { return ""; }
std::string missingCard(const std::string&) { return "pcm.!default { type hw; card 7 }\n"; }
std::string unwritableFile(const std::string&) {
  return "pcm.!default { type file; slave.pcm { type null }; file \"/nonexistent/folder/out.raw\" }\n";
}

struct NoDeviceCase {
  const char* name;
  ConfigFor config;
  // A stand-in for libasound comes first on the library path.
  bool withoutAlsasLibrary = false;
};

void PrintTo(const NoDeviceCase& c, std::ostream* out) { *out << c.name; }

class SoundWithoutDevice : public testing::TestWithParam<NoDeviceCase> {};

TEST_P(SoundWithoutDevice, ProgramRunsOnSilently) {
  const std::vector<std::string> steps = {"play:1", "sleep:50", "play:1", "play:2", "play:3", "stop"};
  harness::Environment env;
  if (GetParam().withoutAlsasLibrary) env.push_back({"LD_LIBRARY_PATH", harness::binDir() + "/empty-libasound"});
  const ProbeRun run = runProbe(GetParam().config, steps, env);
  EXPECT_TRUE(run.status.exitedWith(0)) << run.status;
  EXPECT_EQ(run.output, resultLines(steps, {1, 1, 1, 1, 1}));
  EXPECT_EQ(run.errors, "");
  EXPECT_TRUE(run.played.empty());
}

INSTANTIATE_TEST_SUITE_P(Configurations, SoundWithoutDevice,
                         testing::Values(NoDeviceCase{"NoDefaultPcm", noConfiguration},
                                         NoDeviceCase{"MissingCard", missingCard},
                                         NoDeviceCase{"UnwritableFile", unwritableFile},
                                         NoDeviceCase{"WithoutAlsasLibrary", fileDevice, true}),
                         [](const testing::TestParamInfo<NoDeviceCase>& c) { return std::string(c.param.name); });

// The game itself: every landing plays the bounce sound resource on the
// device, whole, and the device gets all of it before the game's exit.
TEST(GameSound, EveryLandingPlaysTheBounceOnTheDevice) {
  harness::Play play;
  ASSERT_TRUE(harness::startPlay(play));
  harness::Game& game = play.game;
  // A tap starts the game; its first step lands the ball on the first ledge.
  // Then Enter ends the game.
  ASSERT_TRUE(harness::tap(play.display(), play.server.width() / 2, play.server.height() / 2));
  const std::size_t swapsBefore = game.swaps().size();
  ASSERT_TRUE(game.waitForSwaps(swapsBefore + 50, 10000ms)) << game.output();
  ASSERT_TRUE(harness::pressKey(play.display(), XK_Return));
  const harness::ExitStatus status = game.process.wait(10000ms);
  ASSERT_TRUE(status.exitedWith(0)) << status << "\n" << game.output();

  const std::vector<std::uint8_t> wave = readBytes(std::string(KWOMP_SOURCE_DIR) + "/res/bounce.wav");
  ASSERT_EQ(wave.size(), 2588u);
  const std::vector<int> bounce = samples16(std::vector<std::uint8_t>(wave.begin() + 44, wave.end()));
  const std::vector<int> played = samples16(readBytes(game.soundFile));
  // The file device keeps every bounce written, each rounded up with silence
  // to the device's period, so the bounces follow one another at one pitch.
  ASSERT_GE(played.size(), bounce.size()) << "no bounce reached the device";
  const auto second = std::search(played.begin() + 1, played.end(), bounce.begin(), bounce.end());
  const std::size_t unit =
      second == played.end() ? played.size() : static_cast<std::size_t>(second - played.begin());
  ASSERT_GE(unit, bounce.size());
  ASSERT_LE(unit - bounce.size(), maxSilenceAt(11025));
  const std::size_t bounces = played.size() / unit;
  EXPECT_EQ(played.size() % unit, 0u);
  EXPECT_EQ(matchClips(played, std::vector<std::vector<int>>(bounces, bounce), maxSilenceAt(11025)), "")
      << bounces << " bounces";
}

}  // namespace
