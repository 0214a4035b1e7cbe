// The cost of PlaySoundW for the bounce sound, as the game
// calls it on every landing: the hand-over to the sound thread, with a
// device that takes every frame (ALSA's file plugin writing to /dev/null)
// and with no device at all, and the first call, which starts the sound
// thread. Also what the sound thread does per bounce on ALSA (drop,
// prepare, one write), and the WAVE parse that the cache saves. No sound
// server is used (see bench/sound_servers.cpp for those).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/src/audio/sound.h"
#include "platform/src/audio/sound_output.h"
#include "platform/src/audio/wave.h"
#include "platform/win_base.h"
#include "platform/win_resource.h"
#include "platform/win_sound.h"
#include "res/resource_ids.h"

namespace {

// Makes the ALSA configuration in force for the next open of the device.
class AlsaConfig {
 public:
  explicit AlsaConfig(const std::string& text) {
    const char* tmp = std::getenv("TMPDIR");
    path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwomp-sound-bench.conf";
    std::ofstream(path_) << text;
    setenv("ALSA_CONFIG_PATH", path_.c_str(), 1);
    setenv("PULSE_SERVER", (path_ + ".no-sound-server").c_str(), 1);
    closeSoundDevice();
  }
  ~AlsaConfig() {
    closeSoundDevice();
    unsetenv("ALSA_CONFIG_PATH");
    unsetenv("PULSE_SERVER");
    std::remove(path_.c_str());
  }
  AlsaConfig(const AlsaConfig&) = delete;
  AlsaConfig& operator=(const AlsaConfig&) = delete;

 private:
  std::string path_;
};

const char* const nullFileDevice =
    "pcm.!default { type file; slave.pcm { type null }; file \"/dev/null\"; format raw }\n";

BOOL playBounce() {
  return PlaySoundW(MAKEINTRESOURCEW(bounceSoundId), GetModuleHandleW(nullptr), SND_RESOURCE | SND_ASYNC);
}

// A bounce while the last one may still play: the call hands it over; the
// sound thread drops, prepares and writes meanwhile.
void PlaySoundBounceToDevice(benchmark::State& state) {
  AlsaConfig config(nullFileDevice);
  if (!playBounce()) state.SkipWithError("the bounce sound did not play");
  for (auto _ : state) benchmark::DoNotOptimize(playBounce());
}
BENCHMARK(PlaySoundBounceToDevice);

// A bounce where there is no sound device.
void PlaySoundBounceWithoutDevice(benchmark::State& state) {
  AlsaConfig config("");
  playBounce();
  for (auto _ : state) benchmark::DoNotOptimize(playBounce());
}
BENCHMARK(PlaySoundBounceWithoutDevice);

// The first bounce of the process: it starts the sound thread (which then
// loads the server's library and opens the device by itself).
void PlaySoundFirstBounce(benchmark::State& state) {
  AlsaConfig config(nullFileDevice);
  for (auto _ : state) {
    state.PauseTiming();
    closeSoundDevice();
    state.ResumeTiming();
    benchmark::DoNotOptimize(playBounce());
  }
}
BENCHMARK(PlaySoundFirstBounce);

// What the sound thread does for a bounce on ALSA: drop, prepare, one write.
void AlsaPlayBounce(benchmark::State& state) {
  AlsaConfig config(nullFileDevice);
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(bounceSoundId), L"WAVE");
  WaveSound wave;
  if (!resource || parseWave(static_cast<const std::uint8_t*>(LockResource(LoadResource(self, resource))),
                             SizeofResource(self, resource), &wave) != WaveError::None) {
    state.SkipWithError("no bounce sound");
    return;
  }
  if (!alsaPlay(wave)) state.SkipWithError("no ALSA device");
  for (auto _ : state) benchmark::DoNotOptimize(alsaPlay(wave));
  alsaClose();
}
BENCHMARK(AlsaPlayBounce);

// Parsing the bounce, which PlaySoundW does once per sound, not per call.
void ParseBounceWave(benchmark::State& state) {
  const HMODULE self = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(bounceSoundId), L"WAVE");
  if (!resource) {
    state.SkipWithError("no bounce sound");
    return;
  }
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(self, resource)));
  const DWORD size = SizeofResource(self, resource);
  WaveSound wave;
  for (auto _ : state) benchmark::DoNotOptimize(parseWave(data, size, &wave));
}
BENCHMARK(ParseBounceWave);

}  // namespace
