// The tilt sources and the one table of them. A source is a row of
// `tiltSources()`: its name as KWOMP_TILT_SOURCE gives it, the kind its
// readings are reported as, and its open, read and close functions over a
// SourceState. Each is opened once, keeps what it needs open, and is then
// read without blocking and without allocating; a read says whether the
// source still works.
//
// Adding a source: its state in SourceState and its functions' names below,
// the functions in a file of its own, one row in sources.cpp, and its
// HTC_SOURCE_ value in HTCSensorSDK.h.
#pragma once

#include <climits>
#include <cstdint>
#include <span>

#include "HTCSensorSDK.h"
#include "parse.h"
#include "platform/win_types.h"

namespace tilt {

enum class ReadStatus : std::uint8_t {
  Live,    // the reading is current
  Idle,    // no reading this time (junk or a missing file); the source may recover
  Broken,  // the source is gone; it reads 0 from now on
};

// How often a missing source is looked for again, and a device that
// refuses its reads is read again.
inline constexpr long long retryIntervalMs = 1000;

// The default root of the IIO sysfs tree, and the variable that replaces it.
inline constexpr const char* defaultIioRoot = "/sys/bus/iio/devices";
inline constexpr const char* iioRootVariable = "KWOMP_IIO_ROOT";
// Where evdev device nodes are found, and the variable that replaces it.
inline constexpr const char* defaultInputDirectory = "/dev/input";
inline constexpr const char* inputDirectoryVariable = "KWOMP_INPUT_DIR";

// Where the sources look for devices that are not named.
struct SourcePlaces {
  char iioRoot[PATH_MAX] = {};
  char inputDirectory[PATH_MAX] = {};
};

// A device passed over while a source was opened because it refused its
// first read (many drivers answer EBUSY while another reader holds the
// device's buffer): the first one met, for the message that tells it.
struct PassedOver {
  char device[PATH_MAX] = {};
  char part[32] = {};  // what refused: "in_accel_x_raw"
  int error = 0;       // the read's errno; 0 when nothing was passed over
};

// file:PATH: the decimal integer in a regular file. The path is kept; the
// file is opened afresh on every read so that a replaced file is seen at
// once.
struct FileSource {
  char path[PATH_MAX] = {};
};

// An IIO accelerometer: the device whose sysfs folder is the argument, else
// the best one under the IIO root (a display accelerometer before a base
// one, else the first in device order); a device whose raw values refuse to
// be read is passed over. One open descriptor per raw axis that the mount
// matrix needs, re-read from offset 0 on every read. A read that the driver
// refuses gives 0, and the device is read again only once retryAtMs has
// come; a device that is gone (ENODEV, or its file unlinked) breaks.
struct IioSource {
  int fd[3] = {-1, -1, -1};
  IioCalibration calibration;
  char directory[PATH_MAX] = {};  // the open device's
  bool refusing = false;
  long long retryAtMs = 0;
};

// An evdev accelerometer, or a gamepad's left stick: the device node that is
// the argument when it is of that kind, else the first of that kind among
// the input directory's event nodes. Opened non-blocking, with the ranges of
// its two axes. A gamepad that can rumble is opened read-write where its
// node allows it, with its rumble uploaded (rumble.h); read-only, it steers
// all the same and gives no rumble.
struct EvdevAxisRange {
  int minimum = 0;
  int maximum = 0;
  int flat = 0;
  int resolution = 0;
};
struct EvdevSource {
  int fd = -1;
  EvdevKind kind = EvdevKind::Unusable;
  EvdevAxisRange range[2];
  bool hasY = false;
  EvdevAxes axes;
  int rumbleEffect = -1;  // the uploaded effect's id; -1 when the pad gives none
  // What it is and where, for messages: "the gamepad /dev/input/event3".
  char description[PATH_MAX + 32] = {};
};

// The pointer through the program's own GetCursorPos, measured against the
// primary monitor's size from its GetSystemMetrics: the Windows CE calls,
// which the game exports, looked up among the program's symbols. It opens
// only in a program that provides both and has a screen to measure; the
// library keeps no display connection of its own.
struct PointerSource {
  BOOL (*getCursorPos)(POINT* point) = nullptr;
  int width = 0;
  int height = 0;
};

// What an open source keeps: each source uses its own part.
struct SourceState {
  FileSource file;
  IioSource iio;
  EvdevSource evdev;
  PointerSource pointer;
  PassedOver passedOver;
};

// A source's functions. open takes the text after "name:" (null when none)
// and notes a device it passed over in state.passedOver unless one is noted
// already.
using OpenSource = bool(SourceState& state, const SourcePlaces& places, const char* argument);
using ReadSource = ReadStatus(SourceState& state, Tilt* tilt);
using CloseSource = void(SourceState& state);

// One row of the table.
struct TiltSource {
  const char* name;          // as KWOMP_TILT_SOURCE names it; rows may share a name
  std::uint8_t kind;         // HTC_SOURCE_* of its readings
  const char* argumentName;  // what may follow "name:" ("PATH"); null when nothing may
  bool argumentRequired;
  bool automatic;            // tried, in table order, when no source is named
  OpenSource* open;
  ReadSource* read;
  CloseSource* close;
  // What the open source is, for messages ("the gamepad /dev/input/event3",
  // a device's folder).
  const char* (*describe)(const SourceState& state);
  // Plays a short rumble on the source's device; null for sources that have
  // none. False when nothing was played.
  bool (*rumble)(SourceState& state);
};

// Every source, in the order they are tried. A named source is every row of
// that name, in this order too (evdev: an accelerometer, else a gamepad).
std::span<const TiltSource> tiltSources();

// One KWOMP_TILT_SOURCE value taken apart.
struct SourceChoice {
  enum Mode : std::uint8_t { Automatic, Named, Invalid };
  Mode mode = Automatic;
  const char* name = nullptr;      // Named: the table's name of the source
  const char* argument = nullptr;  // points into the parsed text; null when none
};
// Null or empty text is the automatic choice; otherwise a table name,
// followed by ":ARGUMENT" where that source takes one (and must, when it
// requires one). Anything else is invalid.
SourceChoice parseSourceChoice(const char* text);
// Whether the choice takes the row: a named source's rows, or in the
// automatic choice the automatic ones.
bool choiceTakes(const SourceChoice& choice, const TiltSource& row);
// The source texts the table accepts, for messages: "file:PATH, iio, iio:DIR, ... or pointer".
const char* sourceTextsAccepted();

// Each source's functions, as its row names them.
OpenSource openFile, openIio, openEvdevAccelerometer, openGamepad, openPointer;
ReadSource readFile, readIio, readEvdev, readPointer;
CloseSource closeFile, closeIio, closeEvdev, closePointer;
bool rumbleEvdev(SourceState& state);

}  // namespace tilt
