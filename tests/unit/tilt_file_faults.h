// What a tilt file (the file: source, read afresh on every read) can turn
// into while it is read: one table for the sensor library's reading of it
// and for the game that reads it as it plays.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace sensortest {

struct TiltFileFault {
  const char* name;
  // Puts the fault where the tilt file is (whatever stood there goes first).
  void (*make)(const std::string& path);
  // What the sensor reads from it: the sideways value, and whether that is
  // a live reading (a clamped number) or the level of no reading at all.
  int tiltX;
  bool live;
};

inline void PrintTo(const TiltFileFault& fault, std::ostream* out) { *out << fault.name; }

// Removes whatever stands at `path`, file, folder or link.
inline void clearPath(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

inline void writeNewFile(const std::string& path, const std::string& bytes) {
  clearPath(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string randomBytes(std::size_t count) {
  std::mt19937 random(7);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

inline const std::vector<TiltFileFault>& tiltFileFaults() {
  static const std::vector<TiltFileFault> faults = {
      {"Deleted", [](const std::string& p) { clearPath(p); }, 0, false},
      {"Empty", [](const std::string& p) { writeNewFile(p, ""); }, 0, false},
      {"Letters", [](const std::string& p) { writeNewFile(p, "left\n"); }, 0, false},
      {"TwoNumbers", [](const std::string& p) { writeNewFile(p, "1 2\n"); }, 0, false},
      {"Fraction", [](const std::string& p) { writeNewFile(p, "0.5\n"); }, 0, false},
      {"TwoLines", [](const std::string& p) { writeNewFile(p, "1\n2\n"); }, 0, false},
      {"NumberAndJunk", [](const std::string& p) { writeNewFile(p, "12abc\n"); }, 0, false},
      {"Binary", [](const std::string& p) { writeNewFile(p, randomBytes(300)); }, 0, false},
      {"AMegabyteOfDigits", [](const std::string& p) { writeNewFile(p, std::string(1 << 20, '7')); }, 0,
       false},
      // Numbers beyond what the record holds are clamped to it.
      {"AboveTheRange", [](const std::string& p) { writeNewFile(p, "99999\n"); }, 32767, true},
      {"FarAboveTheRange", [](const std::string& p) { writeNewFile(p, "99999999999999999999999\n"); }, 32767,
       true},
      {"FarBelowTheRange", [](const std::string& p) { writeNewFile(p, "-99999999999999999999999\n"); },
       -32768, true},
      // Not regular files: read as no reading, without blocking.
      {"AFolder",
       [](const std::string& p) {
         clearPath(p);
         std::filesystem::create_directory(p);
       },
       0, false},
      {"AFifoWithoutWriter",
       [](const std::string& p) {
         clearPath(p);
         mkfifo(p.c_str(), 0600);
       },
       0, false},
      {"ALinkToItself",
       [](const std::string& p) {
         clearPath(p);
         std::filesystem::create_symlink(p, p);
       },
       0, false},
      {"ALinkToADevice",
       [](const std::string& p) {
         clearPath(p);
         std::filesystem::create_symlink("/dev/zero", p);
       },
       0, false},
  };
  return faults;
}

}  // namespace sensortest
