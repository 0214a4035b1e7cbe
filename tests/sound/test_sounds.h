// The sounds the sound probe carries as its "WAVE" resources, made the same
// way by the probe and by the tests that check what the device got.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/src/core/le_bytes.h"

namespace test_sounds {

// Resource ids of the probe's sounds.
constexpr int chirpId = 1;      // 11025 Hz, mono, 16-bit, 1272 frames: the bounce's shape
constexpr int toneId = 2;       // 11025 Hz, mono, 16-bit, 1 s of 440 Hz
constexpr int stereo8Id = 3;    // 22050 Hz, stereo, 8-bit, 2205 frames (0.1 s)
constexpr int malformedId = 4;  // a data chunk that claims more bytes than there are
constexpr int emptyId = 5;      // a well-formed sound without samples
constexpr int missingId = 99;   // no such resource

struct Sound {
  int channels;
  int rate;
  int bits;
  std::vector<std::uint8_t> samples;  // as stored: interleaved, little-endian

  int frames() const { return static_cast<int>(samples.size()) / (channels * bits / 8); }
};

// Sample i of a 16-bit sound as a signed value.
inline int sample16(const Sound& s, int i) {
  return static_cast<std::int16_t>(readLe16(&s.samples[static_cast<std::size_t>(2 * i)]));
}

// Every sound starts on a sample other than silence, so the tests can tell
// where it begins after the silence that may precede it.

// A rising chirp with a swell and a fade, like the bounce.
inline Sound chirp() {
  Sound s{1, 11025, 16, {}};
  double phase = 0;
  for (int i = 0; i < 1272; ++i) {
    const double t = i / 11025.0;
    const double freq = 500 + 700 * (i / 1272.0);
    phase += 2 * std::numbers::pi * freq / 11025.0;
    const double envelope = t < 0.04 ? 0.05 + 0.95 * t / 0.04 : std::exp(-(t - 0.04) * 40);
    appendLe16(s.samples, static_cast<int>(std::lround(2600 * envelope * std::sin(phase))));
  }
  return s;
}

inline Sound tone() {
  Sound s{1, 11025, 16, {}};
  for (int i = 0; i < 11025; ++i)
    appendLe16(s.samples, static_cast<int>(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * i / 11025.0 + 0.5))));
  return s;
}

// Left and right carry different pitches; 8-bit samples are unsigned, 128 the silence.
inline Sound stereo8() {
  Sound s{2, 22050, 8, {}};
  for (int i = 0; i < 2205; ++i) {
    s.samples.push_back(static_cast<std::uint8_t>(
        128 + std::lround(60 * std::sin(2 * std::numbers::pi * 300 * i / 22050.0 + 0.5))));
    s.samples.push_back(static_cast<std::uint8_t>(
        128 + std::lround(60 * std::sin(2 * std::numbers::pi * 700 * i / 22050.0 + 0.5))));
  }
  return s;
}

// The sound as a canonical RIFF/WAVE image. dataSizeExtra is added to the
// data chunk's stated length (to make a malformed image).
inline std::vector<std::uint8_t> waveImage(const Sound& s, std::uint32_t dataSizeExtra = 0) {
  std::vector<std::uint8_t> w{'R', 'I', 'F', 'F'};
  const auto dataSize = static_cast<std::uint32_t>(s.samples.size());
  const auto blockAlign = static_cast<std::uint32_t>(s.channels * s.bits / 8);
  appendLe32(w, 36 + dataSize);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  appendLe32(w, 16);
  appendLe16(w, 1);
  appendLe16(w, s.channels);
  appendLe32(w, static_cast<std::uint32_t>(s.rate));
  appendLe32(w, static_cast<std::uint32_t>(s.rate) * blockAlign);
  appendLe16(w, blockAlign);
  appendLe16(w, s.bits);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  appendLe32(w, dataSize + dataSizeExtra);
  w.insert(w.end(), s.samples.begin(), s.samples.end());
  return w;
}

}  // namespace test_sounds
