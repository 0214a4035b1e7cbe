// Little-endian writes into a byte vector, for building resource data in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

inline void put16(std::vector<BYTE>& d, std::size_t at, std::uint32_t v) {
  d[at] = static_cast<BYTE>(v);
  d[at + 1] = static_cast<BYTE>(v >> 8);
}
inline void put32(std::vector<BYTE>& d, std::size_t at, std::uint32_t v) {
  put16(d, at, v & 0xFFFF);
  put16(d, at + 2, v >> 16);
}
