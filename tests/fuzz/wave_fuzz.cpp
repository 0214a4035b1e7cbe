// Fuzzes the RIFF/WAVE parser (parseWave) with arbitrary bytes, exactly as
// long as the input. A sound it takes lies wholly inside the bytes, in a
// format the sound device is given as it is (PCM, 8 or 16 bits, one or two
// channels, a sane rate, a block align that matches); one it refuses leaves
// the output alone and has a description.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/src/audio/wave.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "parseWave fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WaveSound sound;
  sound.channels = 77;
  const WaveError error = parseWave(data, size, &sound);
  const char* text = waveErrorText(error);
  if (!text || !*text) fault("an error without a description");
  if (error != WaveError::None) {
    if (sound.channels != 77 || sound.samples) fault("a refusal changed the output");
    return 0;
  }
  if (sound.channels != 1 && sound.channels != 2) fault("a channel count other than 1 or 2");
  if (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) fault("a sample size other than 8 or 16 bits");
  if (sound.blockAlign != sound.channels * sound.bitsPerSample / 8) fault("the block align does not match");
  if (sound.samplesPerSec < 1000 || sound.samplesPerSec > 192000) fault("a rate outside 1000 to 192000");
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t samples = reinterpret_cast<std::uintptr_t>(sound.samples);
  if (!sound.samples || samples < begin + 12 || samples > begin + size) fault("samples outside the data");
  const std::uint64_t bytes = static_cast<std::uint64_t>(sound.frames) * sound.blockAlign;
  if (bytes > begin + size - samples) fault("frames run past the end of the data");
  // Every sample byte is readable: a checksum touches them all.
  unsigned sum = 0;
  for (std::uint64_t i = 0; i < bytes; ++i) sum += sound.samples[i];
  if (sum == 0xFFFFFFFFu) std::fprintf(stderr, " ");
  return 0;
}
