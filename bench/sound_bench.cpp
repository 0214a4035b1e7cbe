// The cost of PlaySoundW for the bounce sound, as the game
// calls it on every landing: with a device that takes every frame (ALSA's
// file plugin writing to /dev/null), with no device at all, and the first
// call that opens the device. Also the WAVE parse that the cache saves.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/src/sound.h"
#include "platform/src/wave.h"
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
    closeSoundDevice();
  }
  ~AlsaConfig() {
    closeSoundDevice();
    unsetenv("ALSA_CONFIG_PATH");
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

// A bounce while the last one may still play: drop, prepare, one write.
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

// The first bounce of the process: it opens and sets up the device.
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
