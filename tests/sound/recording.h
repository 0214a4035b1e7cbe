// What a recording of a sound server's output holds: the sounds in it, each
// found by its onset after silence, with its length and loudness, so tests
// and benchmarks can count sounds against the calls that asked for them and
// tell a whole sound from a cut or broken one.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace recording {

// One sound in a recording.
struct Burst {
  double start = 0;   // seconds into the recording: the first loud stretch
  double length = 0;  // seconds from the first to the end of the last loud stretch
  double rms = 0;     // over that length
};

// Signed 16-bit little-endian mono samples of a raw file.
inline std::vector<int> readS16(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<int> samples;
  samples.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
  return samples;
}

// The sounds in the samples: stretches of 5 ms whose peak passes
// `threshold`, grouped into one sound while the quiet between them is
// shorter than `gapSeconds`.
inline std::vector<Burst> bursts(const std::vector<int>& samples, int rate, int threshold = 200,
                                 double gapSeconds = 0.15) {
  const std::size_t window = static_cast<std::size_t>(rate) / 200;
  const auto gapWindows = static_cast<std::size_t>(gapSeconds * 200);
  std::vector<Burst> found;
  std::size_t first = 0;
  std::size_t last = 0;
  bool open = false;
  const auto close = [&](std::size_t endWindow) {
    Burst b;
    b.start = static_cast<double>(first) / 200;
    b.length = static_cast<double>(endWindow - first) / 200;
    double sum = 0;
    const std::size_t from = first * window;
    const std::size_t to = std::min(samples.size(), endWindow * window);
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    b.rms = to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0;
    found.push_back(b);
  };
  for (std::size_t w = 0; (w + 1) * window <= samples.size(); ++w) {
    int peak = 0;
    for (std::size_t i = w * window; i < (w + 1) * window; ++i) peak = std::max(peak, std::abs(samples[i]));
    if (peak <= threshold) continue;
    if (open && w - last > gapWindows) {
      close(last + 1);
      open = false;
    }
    if (!open) {
      first = w;
      open = true;
    }
    last = w;
  }
  if (open) close(last + 1);
  return found;
}

}  // namespace recording
