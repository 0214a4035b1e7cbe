/*
 * Turns a WAVE image held in memory into a WaveSound that points into that image, without copying
 * or allocating. parseWave checks the RIFF header, then walks the chunks with an offset that stays
 * within the RIFF chunk. A "fmt " body goes through readFormat into a local WaveSound, and the
 * first "data" chunk completes it and ends the walk. waveErrorText turns the resulting code into
 * text.
 */
#include "wave.h"

#include <cstring>

#include "core/le_bytes.h"

namespace {

constexpr std::size_t chunkHeaderSize = 8;
constexpr std::uint32_t minFormatSize = 16;
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint32_t minRate = 1000;
constexpr std::uint32_t maxRate = 192000;

// The array reference makes the compiler reject an id literal that is not four characters plus its
// terminator. p needs four readable bytes.
bool isId(const std::uint8_t* p, const char (&id)[5]) { return std::memcmp(p, id, 4) == 0; }

// Checks the 16 leading bytes of a "fmt " chunk and keeps the format.
WaveError readFormat(const std::uint8_t* p, WaveSound* sound) {
  // The tag is tested first, so another encoding is reported as NotPcm even if its other fields
  // would fail too.
  if (readLe16(p) != formatPcm) return WaveError::NotPcm;
  const std::uint16_t channels = readLe16(p + 2);
  const std::uint32_t rate = readLe32(p + 4);
  // Bytes 8 to 11 hold the average bytes per second, which playback never needs.
  const std::uint16_t blockAlign = readLe16(p + 12);
  const std::uint16_t bits = readLe16(p + 14);
  if (channels != 1 && channels != 2) return WaveError::BadChannels;
  if (bits != 8 && bits != 16) return WaveError::BadBits;
  // 16-bit stereo must give 2 * (16 / 8) = 4. With channels and bits already checked, this also
  // keeps blockAlign from being zero, which parseWave divides by.
  if (blockAlign != channels * (bits / 8)) return WaveError::BadBlockAlign;
  if (rate < minRate || rate > maxRate) return WaveError::BadRate;
  sound->channels = channels;
  sound->samplesPerSec = rate;
  sound->bitsPerSample = bits;
  sound->blockAlign = blockAlign;
  return WaveError::None;
}

}  // namespace

WaveError parseWave(const std::uint8_t* data, std::size_t size, WaveSound* out) {
  if (data == nullptr || size < 12) return WaveError::TooShort;
  if (!isId(data, "RIFF")) return WaveError::NotRiff;
  if (!isId(data + 8, "WAVE")) return WaveError::NotWave;
  const std::uint32_t riffSize = readLe32(data + 4);
  // The RIFF chunk holds the form type and the sub-chunks; bytes after it
  // (padding a resource compiler may add) are not part of the sound.
  if (riffSize < 4 || riffSize > size - chunkHeaderSize) return WaveError::RiffOutOfBounds;
  // end lies between 12 and size, so end - offset cannot wrap when the walk starts at 12.
  const std::size_t end = chunkHeaderSize + riffSize;

  WaveSound sound;
  bool haveFormat = false;
  std::size_t offset = 12;
  while (end - offset >= chunkHeaderSize) {
    const std::uint8_t* chunk = data + offset;
    const std::uint32_t chunkSize = readLe32(chunk + 4);
    const std::size_t bodyOffset = offset + chunkHeaderSize;
    // Comparing with the bytes left, not adding chunkSize to an offset, keeps a huge length from
    // overflowing.
    if (chunkSize > end - bodyOffset) return WaveError::ChunkOutOfBounds;
    const std::uint8_t* body = data + bodyOffset;

    if (isId(chunk, "fmt ")) {
      if (haveFormat) return WaveError::DuplicateFormat;
      if (chunkSize < minFormatSize) return WaveError::FormatTooShort;
      const WaveError error = readFormat(body, &sound);
      if (error != WaveError::None) return error;
      haveFormat = true;
    } else if (isId(chunk, "data")) {
      if (!haveFormat) return WaveError::DataBeforeFormat;
      // Borrowed from the caller's buffer, which must outlive the use of samples.
      sound.samples = body;
      // 10 bytes at a blockAlign of 4 give 2 frames. An empty chunk succeeds with 0 frames.
      sound.frames = chunkSize / sound.blockAlign;
      *out = sound;
      return WaveError::None;
    }
    // Chunks are word aligned: an odd length is followed by one pad byte,
    // which a careless writer may leave off at the very end.
    const std::size_t padded = static_cast<std::size_t>(chunkSize) + (chunkSize & 1u);
    // A last chunk of 5 bytes without its pad has padded = 6 against 5 left, so the walk stops
    // here. Going on would put offset past end and wrap the unsigned subtraction in the loop
    // condition.
    if (padded >= end - bodyOffset) break;
    offset = bodyOffset + padded;
  }
  return haveFormat ? WaveError::NoData : WaveError::NoFormat;
}

const char* waveErrorText(WaveError error) {
  // Without a default label, compilers can warn when a new WaveError has no text. A value outside
  // the enumerators falls through to the last return.
  switch (error) {
    case WaveError::None:
      return "no error";
    case WaveError::TooShort:
      return "too short for a RIFF header";
    case WaveError::NotRiff:
      return "not a RIFF file";
    case WaveError::NotWave:
      return "not a RIFF WAVE form";
    case WaveError::RiffOutOfBounds:
      return "RIFF chunk length runs past the data";
    case WaveError::ChunkOutOfBounds:
      return "chunk length runs past the RIFF chunk";
    case WaveError::FormatTooShort:
      return "fmt chunk shorter than 16 bytes";
    case WaveError::DuplicateFormat:
      return "more than one fmt chunk";
    case WaveError::DataBeforeFormat:
      return "data chunk before the fmt chunk";
    case WaveError::NoFormat:
      return "no fmt chunk";
    case WaveError::NoData:
      return "no data chunk";
    case WaveError::NotPcm:
      return "not PCM";
    case WaveError::BadChannels:
      return "not mono or stereo";
    case WaveError::BadBits:
      return "not 8 or 16 bits per sample";
    case WaveError::BadBlockAlign:
      return "block align does not match the format";
    case WaveError::BadRate:
      return "sample rate out of range";
  }
  return "unknown error";
}
