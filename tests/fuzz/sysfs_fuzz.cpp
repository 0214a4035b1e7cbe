// Fuzzes the sensor library's readers of sysfs and plain files with
// arbitrary bytes:
// - the number parsers (parseInteger, parseDecimal, parseMountMatrix) on the
//   input as it is, each against a plain reference of what it accepts and
//   what value it gives;
// - the IIO reader over a fake sysfs device made from the input (raw axes,
//   per-axis and shared scales and offsets, a mount matrix, a label; each
//   present or not, each any bytes): opening and reading must agree with
//   the parsers, read the same twice, and leave no descriptor open;
// - the file source on a file holding the input's text.
// The fake tree lives in a folder of its own under $TMPDIR (or /tmp).
#include <dirent.h>
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parse.h"
#include "sources.h"
#include "system.h"

namespace {

// Aborts so that libFuzzer counts a crash and keeps the input. The text is printed up to its first
// zero byte.
[[noreturn]] void fault(const char* what, const std::string& text = "") {
  std::fprintf(stderr, "sensor reader fault: %s [%s]\n", what, text.c_str());
  std::abort();
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// What parseInteger should make of text: nothing, or the value saturated at 10^18.
bool referenceInteger(const std::string& text, long long* value) {
  // The limit counts the text as given, blanks included, so it is checked before trimming.
  if (text.size() > tilt::numberTextLimit) return false;
  std::string t = trimmed(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    // Only one sign is taken off: "+-5" leaves "-5", and the digit loop refuses it.
    t.erase(0, 1);
  }
  if (t.empty()) return false;
  for (char c : t) {
    if (!digit(c)) return false;
  }
  // Leading zeros must not count towards the length: "0007" becomes "7", and "000", with no other
  // digit, becomes "0".
  const std::size_t first = t.find_first_not_of('0');
  const std::string significant = first == std::string::npos ? "0" : t.substr(first);
  long long magnitude = 1000000000000000000LL;
  // Up to 18 digits stay below 10^18, so stoll cannot overflow. From 19 digits on, the magnitude
  // keeps the saturated value.
  if (significant.size() <= 18) magnitude = std::stoll(significant);
  *value = negative ? -magnitude : magnitude;
  return true;
}

// The shape parseDecimal takes: sign, digits, an optional fraction, one digit at least.
bool decimalShape(const std::string& text) {
  std::string t = trimmed(text);
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Digits on both sides of the point share one count, so "5." and ".5" pass while "." does not.
  // An exponent stops the scan early: "1e5" ends at the "e" and is refused.
  int digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
  }
  return i == t.size() && digits > 0;
}

void checkNumbers(const std::string& text) {
  long long value = 0, expected = 0;
  const bool took = tilt::parseInteger(text.data(), text.size(), &value);
  // The reference runs here, and fills expected only when it accepts the text.
  if (took != referenceInteger(text, &expected)) fault("parseInteger took or refused wrongly", text);
  if (took && value != expected) fault("parseInteger's value is wrong", text);

  double decimal = 0;
  const bool tookDecimal = tilt::parseDecimal(text.data(), text.size(), &decimal);
  if (tookDecimal != (text.size() <= tilt::numberTextLimit && decimalShape(text))) {
    fault("parseDecimal took or refused wrongly", text);
  }
  if (tookDecimal) {
    const double reference = std::strtod(trimmed(text).c_str(), nullptr);
    // The tolerance is relative, one part in 10^9, with a tiny absolute term so that a reference
    // of 0 does not demand a difference below 0.
    if (!std::isfinite(decimal) || std::fabs(decimal - reference) > 1e-9 * std::fabs(reference) + 1e-300) {
      fault("parseDecimal's value is wrong", text);
    }
  }

  double matrix[9];
  double expectedMatrix[9];
  bool shape = text.size() <= tilt::matrixTextLimit;
  std::vector<std::string> rows;
  std::size_t start = 0;
  // The index runs one past the end so that the last row is stored too. "a;b;" therefore gives
  // three rows, the last one empty, which then fails for having one item instead of three.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';') {
      rows.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  shape = shape && rows.size() == 3;
  for (std::size_t r = 0; shape && r < 3; ++r) {
    std::vector<std::string> items;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= rows[r].size(); ++i) {
      if (i == rows[r].size() || rows[r][i] == ',') {
        items.push_back(rows[r].substr(from, i - from));
        from = i + 1;
      }
    }
    shape = items.size() == 3;
    for (std::size_t c = 0; shape && c < 3; ++c) {
      // Each item goes through parseDecimal, so blanks around a number and its length limit follow
      // that parser's rules. The first refusal clears shape and ends both loops.
      shape = tilt::parseDecimal(items[c].data(), items[c].size(), &expectedMatrix[r * 3 + c]);
    }
  }
  const bool tookMatrix = tilt::parseMountMatrix(text.data(), text.size(), matrix);
  if (tookMatrix != shape) fault("parseMountMatrix took or refused wrongly", text);
  // After the check above, a matrix taken means all nine expected values were filled in. The
  // comparison is of bytes, so even 0 and -0 count as different.
  if (tookMatrix && std::memcmp(matrix, expectedMatrix, sizeof matrix) != 0) {
    fault("parseMountMatrix's values are wrong", text);
  }
}

// The folder made by LLVMFuzzerInitialize; the checks build their paths from it, so it must be set
// before the first input.
std::string scratch;

// O_TRUNC drops what an earlier input left, so a shorter text has no old tail. A short write
// counts as failure.
bool writeFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool whole = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  return whole;
}

// The count includes "." and ".." and the descriptor opendir itself holds. These extras are the
// same in each call, so only differences between two counts mean anything.
int openDescriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count;
}

const char* const attributes[] = {
    "in_accel_x_raw",    "in_accel_y_raw",    "in_accel_z_raw",    "in_accel_x_scale",
    "in_accel_y_scale",  "in_accel_z_scale",  "in_accel_scale",    "in_accel_x_offset",
    "in_accel_y_offset", "in_accel_z_offset", "in_accel_offset",   "in_accel_mount_matrix",
    "mount_matrix",      "label",
};

// Some attributes as typical sysfs text, others as any bytes.
std::string attributeText(FuzzedDataProvider& in) {
  // The values 2 and 3 both fall to the default, so half of the range gives arbitrary bytes.
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::to_string(in.ConsumeIntegral<std::int32_t>()) + "\n";
    case 1: {
      char text[48];
      // A large double has more digits than fit: snprintf then cuts the text to 47 characters,
      // without the newline.
      std::snprintf(text, sizeof text, "%.9f\n", in.ConsumeFloatingPoint<double>());
      return text;
    }
    default: return in.ConsumeRandomLengthString(300);
  }
}

void checkIioDevice(FuzzedDataProvider& in) {
  const std::string device = scratch + "/iio:device0";
  // Files outlive the input that wrote them, so all are removed first; otherwise an attribute
  // meant to be absent would still be there. Removing one that does not exist fails harmlessly.
  for (const char* name : attributes) unlink((device + "/" + name).c_str());
  for (const char* name : attributes) {
    if (in.ConsumeBool() && !writeFile(device + "/" + name, attributeText(in))) fault("cannot write", name);
  }
  // Counted once the attribute files are closed, so a later difference comes from the reader.
  const int before = openDescriptors();
  tilt::SourcePlaces places;
  std::snprintf(places.iioRoot, sizeof places.iioRoot, "%s", scratch.c_str());
  tilt::SourceState state;
  // A reference, so it shows what openIio stores in the state, descriptors and calibration alike.
  const tilt::IioSource& source = state.iio;
  const bool opened = tilt::openIio(state, places, nullptr);
  if (opened) {
    tilt::Tilt first, second;
    const tilt::ReadStatus a = tilt::readIio(state, &first);
    const tilt::ReadStatus b = tilt::readIio(state, &second);
    // The files do not change between the reads. A NaN differs from itself, so it is caught here
    // as well.
    if (a != b || first.x != second.x || first.y != second.y) fault("two reads of the same device differ");
    if (a == tilt::ReadStatus::Live) {
      // A live reading is the parsers' values through the calibration.
      long long raw[3] = {0, 0, 0};
      for (int axis = 0; axis < 3; ++axis) {
        // An axis without a descriptor keeps a raw value of 0 in the expected reading.
        if (source.fd[axis] < 0) continue;
        // One byte more than the limit lets a text that is too long still look too long to
        // parseInteger, instead of being cut to one that parses.
        char text[tilt::numberTextLimit + 1];
        const long got = tilt::readFromStart(source.fd[axis], text, sizeof text);
        if (got < 0 || !tilt::parseInteger(text, static_cast<std::size_t>(got), &raw[axis])) {
          fault("a live reading from an axis that does not parse");
        }
      }
      const tilt::Tilt expected = tilt::iioTilt(source.calibration, raw);
      if (expected.x != first.x || expected.y != first.y) fault("a live reading is not the calibrated raw value");
    }
    for (double scale : source.calibration.scale) {
      // Written as a negation so that NaN faults along with zero and negative scales.
      if (!(scale > 0)) fault("a device was opened with a scale that is not positive");
    }
  } else {
    // Looked at before closeIio, which would otherwise get the chance to tidy up what a failed
    // open left behind.
    for (int fd : source.fd) {
      if (fd >= 0) fault("a device that failed to open kept a descriptor");
    }
  }
  tilt::closeIio(state);
  if (openDescriptors() != before) fault("the IIO reader leaked a descriptor");
}

void checkFileSource(const std::string& text) {
  const std::string path = scratch + "/tilt";
  if (!writeFile(path, text)) fault("cannot write the tilt file");
  tilt::SourceState state;
  if (!tilt::openFile(state, tilt::SourcePlaces{}, path.c_str())) fault("the file source did not take its path");
  tilt::Tilt reading;
  const tilt::ReadStatus status = tilt::readFile(state, &reading);
  long long value = 0;
  const bool parses = tilt::parseInteger(text.data(), text.size(), &value);
  // The source must be live exactly when the whole text parses. The value is then compared after
  // clamping, since parseInteger can give up to 10^18.
  if ((status == tilt::ReadStatus::Live) != parses) fault("the file source disagrees with parseInteger", text);
  if (status == tilt::ReadStatus::Live && reading.x != tilt::clampReading(static_cast<double>(value))) {
    fault("the file source's reading is not the clamped value", text);
  }
  // A source that is not live must leave both axes at 0.
  if (status != tilt::ReadStatus::Live && (reading.x != 0 || reading.y != 0)) fault("no reading is not 0");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kwomp-sysfs-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so the string holds the real name only after this call.
  if (!mkdtemp(pattern.data())) {
    std::perror("sysfs fuzz: mkdtemp");
    std::exit(1);
  }
  scratch = pattern;
  mkdir((scratch + "/iio:device0").c_str(), 0700);
  // rmdir takes only empty folders, so files go before the folder that holds them and the device
  // folder before the scratch folder. Registered after scratch was constructed, the handler runs
  // before its destruction.
  std::atexit([] {
    for (const char* name : attributes) unlink((scratch + "/iio:device0/" + name).c_str());
    rmdir((scratch + "/iio:device0").c_str());
    unlink((scratch + "/tilt").c_str());
    rmdir(scratch.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkNumbers(text);
  checkFileSource(text);
  // The provider starts again from the first byte, so the same input serves as plain text above
  // and as the recipe for the device here.
  FuzzedDataProvider in(data, size);
  checkIioDevice(in);
  return 0;
}
