// The swap recorder's log: what tools/swaprec writes and the test harness reads.
//
// One line per recorded call, written with a single write(2) after the real
// call has returned, so a process killed at any moment leaves only whole
// lines (a reader still ignores a last line without its newline):
//
//   TAG SECONDS PID RESULT [DETAIL]
//
// SECONDS is CLOCK_MONOTONIC with nine decimals ("1234.000456789"), the same
// clock as std::chrono::steady_clock; PID the calling process; RESULT the
// EGLBoolean the real call returned (1 for the init line); DETAIL only on
// make_current lines: "bind" when a context was made current, "release"
// when the call released the current context.
#pragma once

namespace swaprec {

// Names the log file; when unset or empty the recorder only passes calls on.
inline constexpr char kLogEnv[] = "KWOMP_SWAP_LOG";

// Names a picture file PATH. While PATH.want exists, the next present is
// first read back (the frame about to be shown, at the surface's size) and
// written to PATH as a binary PPM ("P6 W H 255", rows top to bottom), whole
// (written under PATH.partial, then renamed), and PATH.want is removed: a
// reader asks for a frame by making PATH.want and waits for PATH.
inline constexpr char kPictureEnv[] = "KWOMP_SWAP_PICTURE";
inline constexpr char kPictureWantSuffix[] = ".want";
inline constexpr char kPicturePartialSuffix[] = ".partial";

// Names a file PATH. Right after the first present, the process's
// /proc/self/maps is copied to PATH and its /proc/self/smaps_rollup to
// PATH.rollup, each whole (written under a ".partial" name, then renamed):
// what was loaded, and what was resident, when the first frame was shown.
inline constexpr char kMapsEnv[] = "KWOMP_SWAP_MAPS";
inline constexpr char kMapsRollupSuffix[] = ".rollup";

// Written once per process when the recorder is loaded (at program start).
inline constexpr char kInitTag[] = "init";
inline constexpr char kSwapTag[] = "swap";
inline constexpr char kMakeCurrentTag[] = "make_current";
inline constexpr char kDestroySurfaceTag[] = "destroy_surface";
inline constexpr char kDestroyContextTag[] = "destroy_context";
inline constexpr char kTerminateTag[] = "terminate";

inline constexpr char kBindDetail[] = "bind";
inline constexpr char kReleaseDetail[] = "release";

}  // namespace swaprec
