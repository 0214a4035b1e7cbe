// RIFF/WAVE sound data as the sound device wants it.
//
// parseWave reads a WAVE image (a "WAVE" resource, a .wav file in memory)
// and says where its samples are and in which format. It walks the RIFF
// chunks in order, skipping those it does not know (LIST, fact, cue, ...),
// and requires the "fmt " chunk to come before the "data" chunk. Only plain
// PCM is taken: 8-bit unsigned or 16-bit signed little-endian samples, one
// or two channels. Every length is checked against the bytes given, so a
// malformed image is an error and never a read past its end. The build's
// resource tool takes a sound into the program only when this parser does.
#pragma once

#include <cstddef>
#include <cstdint>

enum class WaveError {
  None,
  TooShort,          // fewer bytes than a RIFF header
  NotRiff,           // no "RIFF" at the start
  NotWave,           // a RIFF form other than "WAVE"
  RiffOutOfBounds,   // the RIFF chunk's length runs past the data
  ChunkOutOfBounds,  // a chunk's length runs past the RIFF chunk
  FormatTooShort,    // a "fmt " chunk of fewer than 16 bytes
  DuplicateFormat,   // a second "fmt " chunk
  DataBeforeFormat,  // "data" before any "fmt "
  NoFormat,          // no "fmt " chunk at all
  NoData,            // no "data" chunk
  NotPcm,            // a format tag other than 1 (plain PCM)
  BadChannels,       // not 1 or 2 channels
  BadBits,           // not 8 or 16 bits per sample
  BadBlockAlign,     // block align is not channels x bytes per sample
  BadRate,           // a sample rate outside 1000 to 192000
};

struct WaveSound {
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t blockAlign = 0;           // bytes per frame (one sample of every channel)
  const std::uint8_t* samples = nullptr;  // inside the parsed bytes
  std::uint32_t frames = 0;               // whole frames; a trailing partial frame is left out
};

// Parses size bytes at data. On success fills *out and returns WaveError::None;
// otherwise leaves *out untouched and says what is wrong.
WaveError parseWave(const std::uint8_t* data, std::size_t size, WaveSound* out);

// A short English description of an error, for tests and diagnostics.
const char* waveErrorText(WaveError error);
