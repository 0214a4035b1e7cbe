// Fuzzes the check that a sensor library file is a whole ELF object
// (elfSegmentsInFile) before it goes to dlopen, with arbitrary bytes as the
// file's start and file sizes around the input's own. A file taken must
// stay taken when it is longer, and must be refused when it is cut before
// the end of its header.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/src/posix/library.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "ELF check fault: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const bool whole = elfSegmentsInFile(data, size, size);
  if (whole && size < 64) fault("a file shorter than its ELF header was taken");
  if (whole && !elfSegmentsInFile(data, size, std::uint64_t{size} * 2 + 4096)) fault("a longer file was refused");
  elfSegmentsInFile(data, size, 0);
  elfSegmentsInFile(data, size, UINT64_MAX);
  return 0;
}
