// Fuzzes the sensor library's evdev reader with arbitrary bytes:
// - the event-stream logic (evdevApply) on the input as event records: it
//   consumes whole records only, values change only at SYN_REPORT, and
//   after SYN_DROPPED nothing changes until the next report asks for a
//   fresh read of the axes;
// - the reader itself (readEvdev) on a descriptor that delivers the same
//   bytes (a pipe), with axis ranges, flat zones and resolutions from the
//   input: a reading is within a reading's range and a stick's within full
//   deflection, and a partial record never disturbs it;
// - the capability logic (classifyEvdev) on capability bits from the input;
// - the KWOMP_TILT_SOURCE parser on the input as text, against the table of
//   sources it chooses from.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <linux/input.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parse.h"
#include "sources.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "evdev reader fault: %s\n", what);
  std::abort();
}

// A straightforward model of the event stream, record by record.
void modelApply(tilt::EvdevAxes& axes, const input_event& event) {
  if (event.type == EV_SYN && event.code == SYN_DROPPED) {
    axes.dropping = true;
    axes.hasPendingX = axes.hasPendingY = false;
  } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
    if (axes.dropping) {
      axes.dropping = false;
      axes.needResync = true;
    } else {
      if (axes.hasPendingX) axes.x = axes.pendingX;
      if (axes.hasPendingY) axes.y = axes.pendingY;
      axes.hasPendingX = axes.hasPendingY = false;
    }
  } else if (!axes.dropping && event.type == EV_ABS && (event.code == ABS_X || event.code == ABS_Y)) {
    (event.code == ABS_X ? axes.pendingX : axes.pendingY) = event.value;
    (event.code == ABS_X ? axes.hasPendingX : axes.hasPendingY) = true;
  }
}

bool sameAxes(const tilt::EvdevAxes& a, const tilt::EvdevAxes& b) {
  return a.x == b.x && a.y == b.y && a.dropping == b.dropping && a.needResync == b.needResync &&
         a.hasPendingX == b.hasPendingX && a.hasPendingY == b.hasPendingY &&
         (!a.hasPendingX || a.pendingX == b.pendingX) && (!a.hasPendingY || a.pendingY == b.pendingY);
}

void checkStream(const std::uint8_t* data, std::size_t size) {
  const std::size_t record = tilt::evdevEventSize();
  if (record != sizeof(input_event)) fault("the record size is not struct input_event's");
  tilt::EvdevAxes axes, model;
  const std::size_t used = tilt::evdevApply(axes, data, size);
  if (used != size / record * record) fault("not every whole record was consumed");
  for (std::size_t at = 0; at + record <= size; at += record) {
    input_event event;
    std::memcpy(&event, data + at, record);
    modelApply(model, event);
  }
  if (!sameAxes(axes, model)) fault("the axes are not what the events say");
}

void checkReader(FuzzedDataProvider& in) {
  tilt::SourceState state;
  tilt::EvdevSource& source = state.evdev;
  source.kind = in.ConsumeBool() ? tilt::EvdevKind::Accelerometer : tilt::EvdevKind::Gamepad;
  for (tilt::EvdevAxisRange& range : source.range) {
    range.minimum = in.ConsumeIntegral<int>();
    range.maximum = in.ConsumeIntegral<int>();
    range.flat = in.ConsumeIntegral<int>();
    range.resolution = in.ConsumeIntegral<int>();
  }
  source.hasY = in.ConsumeBool();
  source.axes.x = in.ConsumeIntegral<int>();
  source.axes.y = in.ConsumeIntegral<int>();
  const std::vector<std::uint8_t> stream = in.ConsumeRemainingBytes<std::uint8_t>();

  int pipeEnds[2];
  if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) fault("no pipe");
  // A pipe holds 64 KiB; what does not fit is not delivered.
  const ssize_t written = stream.empty() ? 0 : write(pipeEnds[1], stream.data(), stream.size());
  const std::size_t delivered = written > 0 ? static_cast<std::size_t>(written) : 0;
  close(pipeEnds[1]);
  source.fd = pipeEnds[0];

  tilt::EvdevAxes expected = source.axes;
  // The reader takes at most 16 reads of 64 records per reading.
  const std::size_t record = sizeof(input_event);
  const std::size_t taken = std::min(delivered, std::size_t{16 * 64} * record);
  tilt::evdevApply(expected, stream.data(), taken / record * record);

  tilt::Tilt reading;
  const tilt::ReadStatus status = tilt::readEvdev(state, &reading);
  if (expected.needResync) {
    // A pipe cannot be asked for its axes: the source is then broken.
    if (status != tilt::ReadStatus::Broken) fault("a lost sync was not reported");
  } else {
    if (status != tilt::ReadStatus::Live) fault("a readable stream did not read live");
    if (source.axes.x != expected.x || (source.axes.y != expected.y)) fault("the axes are not the stream's");
    if (source.kind == tilt::EvdevKind::Gamepad) {
      if (reading.x < -tilt::fullDeflection || reading.x > tilt::fullDeflection ||
          reading.y < -tilt::fullDeflection || reading.y > tilt::fullDeflection) {
        fault("a stick beyond full deflection");
      }
    }
    if (!source.hasY && reading.y != 0) fault("a reading of an axis the device lacks");
  }
  tilt::closeEvdev(state);
  if (fcntl(pipeEnds[0], F_GETFD) != -1) fault("closeEvdev left the descriptor open");
}

void checkCapabilities(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t perWord = sizeof(unsigned long) * 8;
  unsigned long words[4][(KEY_CNT + perWord - 1) / perWord] = {};
  std::size_t offset = 0;
  for (auto& set : words) {
    const std::size_t n = std::min(sizeof set, size - offset);
    std::memcpy(set, data + offset, n);
    offset += n;
  }
  const tilt::EvdevCapabilities capabilities{words[0], INPUT_PROP_CNT, words[1], EV_CNT,
                                             words[2], KEY_CNT,        words[3], ABS_CNT};
  const tilt::EvdevKind kind = tilt::classifyEvdev(capabilities);
  const bool axes = tilt::testBit(words[1], EV_CNT, EV_ABS) && tilt::testBit(words[3], ABS_CNT, ABS_X);
  if (kind != tilt::EvdevKind::Unusable && !axes) fault("a device without ABS_X was taken");
  if (kind == tilt::EvdevKind::Accelerometer &&
      !tilt::testBit(words[0], INPUT_PROP_CNT, INPUT_PROP_ACCELEROMETER)) {
    fault("an accelerometer without the accelerometer property");
  }
}

void checkSourceChoice(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const tilt::SourceChoice choice = tilt::parseSourceChoice(text.c_str());
  const char* begin = text.c_str();
  const std::size_t length = std::strlen(begin);
  if (choice.argument && (choice.argument <= begin || choice.argument > begin + length || choice.argument[-1] != ':')) {
    fault("an argument that is not the text after a colon");
  }
  if ((choice.mode == tilt::SourceChoice::Named) != (choice.name != nullptr)) fault("a name without a named choice");
  bool takesAny = false;
  for (const tilt::TiltSource& row : tilt::tiltSources()) {
    if (!tilt::choiceTakes(choice, row)) continue;
    takesAny = true;
    if (choice.mode == tilt::SourceChoice::Named && std::strncmp(begin, row.name, std::strlen(row.name)) != 0) {
      fault("a named choice takes a row of another name");
    }
    if (row.argumentRequired && choice.mode == tilt::SourceChoice::Named && (!choice.argument || !*choice.argument)) {
      fault("a source that needs an argument taken without one");
    }
    if (!row.argumentName && choice.argument) fault("an argument for a source that takes none");
  }
  if (choice.mode != tilt::SourceChoice::Invalid && !takesAny) fault("a valid choice takes no source");
  if (choice.mode == tilt::SourceChoice::Invalid && takesAny) fault("an invalid choice takes a source");
  if (length == 0 && choice.mode != tilt::SourceChoice::Automatic) fault("empty text is not the automatic choice");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkStream(data, size);
  checkCapabilities(data, size);
  checkSourceChoice(data, size);
  FuzzedDataProvider in(data, size);
  checkReader(in);
  return 0;
}
