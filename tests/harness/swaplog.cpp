// Reading the swap recorder's log.
#include "harness/core.h"

#include <swaprec/swaprec_format.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace harness {

// Reads the whole file on each call and cuts it into lines, so entries come back in file order and
// a log that is still growing can be polled.
std::vector<SwapLogEntry> readSwapLog(const std::string& path) {
  const std::string text = readTextFile(path);
  std::vector<SwapLogEntry> entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    // A last line without its newline is still being written.
    if (end == std::string::npos) break;
    std::istringstream line(text.substr(start, end - start));
    start = end + 1;
    SwapLogEntry entry;
    // A line missing one of these four fields, or with text where a number belongs, is skipped.
    // start has already moved on, so the loop continues with the next line.
    if (!(line >> entry.tag >> entry.time >> entry.pid >> entry.result)) continue;
    // The detail is optional: when this read finds nothing, the entry is kept all the same.
    line >> entry.detail;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<double> swapTimes(const std::string& path) {
  std::vector<double> times;
  for (const SwapLogEntry& entry : readSwapLog(path))
    if (entry.tag == swaprec::kSwapTag) times.push_back(entry.time);
  return times;
}

std::vector<std::string> swapLogTags(const std::vector<SwapLogEntry>& entries) {
  std::vector<std::string> tags;
  for (const SwapLogEntry& entry : entries) tags.push_back(entry.tag);
  return tags;
}

// Counts from the start of the log, not from this call: with 5 swaps logged already, waiting for
// two more takes a count of 7.
bool waitForSwaps(const std::string& path, std::size_t count, Millis timeout) {
  return waitUntil([&] { return swapTimes(path).size() >= count; }, timeout);
}

// The interval is half open: times 1, 2 and 3 between 1 and 3 give 2, and neighbouring intervals
// do not count a swap twice.
std::size_t countSwapsBetween(const std::vector<double>& times, double from, double to) {
  return static_cast<std::size_t>(
      std::count_if(times.begin(), times.end(), [&](double t) { return t >= from && t < to; }));
}

}  // namespace harness
