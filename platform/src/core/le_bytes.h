// Little-endian fields of stored resources and the files they come from,
// read and written byte by byte (the data has no alignment the reader could
// rely on). The platform's decoders, the resource tools and the tests share
// these. Readers and in-place writers: the caller checks the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::uint16_t readLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t readLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t readLe32Signed(const std::uint8_t* p) { return static_cast<std::int32_t>(readLe32(p)); }

// Overwrites the 2 or 4 bytes at offset at.
inline void putLe16(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  d[at] = static_cast<std::uint8_t>(v);
  d[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::vector<std::uint8_t>& d, std::size_t at, std::uint32_t v) {
  putLe16(d, at, v & 0xFFFF);
  putLe16(d, at + 2, v >> 16);
}

// Adds the 2 or 4 bytes at the end.
inline void appendLe16(std::vector<std::uint8_t>& d, std::uint32_t v) {
  d.push_back(static_cast<std::uint8_t>(v));
  d.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void appendLe32(std::vector<std::uint8_t>& d, std::uint32_t v) {
  appendLe16(d, v & 0xFFFF);
  appendLe16(d, v >> 16);
}
