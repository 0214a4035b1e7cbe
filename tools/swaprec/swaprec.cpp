// swaprec: an LD_PRELOAD library that records a program's EGL presents and
// teardown calls, one line each, for tests and benchmarks.
//
// Each interposed call goes on to the real EGL function (found with
// dlsym(RTLD_NEXT)) and then appends a line to the file named by
// KWOMP_SWAP_LOG (format: swaprec_format.h). Without that variable calls only
// pass through. The file is opened once, at load; every line is one write(2)
// of a few dozen bytes, with no buffering, so a killed program leaves a
// complete log and the cost per frame stays a clock read and a system call.
#include "swaprec/swaprec_format.h"

#include <EGL/egl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int logFd = -1;
long processId = 0;

// Appends the decimal digits of `value`, at least `width` of them.
char* putNumber(char* out, unsigned long value, int width = 1) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n < width) digits[n++] = '0';
  while (n > 0) *out++ = digits[--n];
  return out;
}

char* putText(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

void record(const char* tag, long result, const char* detail = nullptr) {
  if (logFd < 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // TAG SECONDS PID RESULT [DETAIL]\n: well under the buffer's size, as the
  // tags and details are the short names of swaprec_format.h.
  char line[128];
  char* out = putText(line, tag);
  *out++ = ' ';
  out = putNumber(out, static_cast<unsigned long>(now.tv_sec));
  *out++ = '.';
  out = putNumber(out, static_cast<unsigned long>(now.tv_nsec), 9);
  *out++ = ' ';
  out = putNumber(out, static_cast<unsigned long>(processId));
  *out++ = ' ';
  if (result < 0) *out++ = '-';
  out = putNumber(out, static_cast<unsigned long>(result < 0 ? -result : result));
  if (detail) {
    *out++ = ' ';
    out = putText(out, detail);
  }
  *out++ = '\n';
  const std::size_t length = static_cast<std::size_t>(out - line);
  // O_APPEND keeps lines whole even when several processes share the file.
  ssize_t written;
  do {
    written = write(logFd, line, length);
  } while (written < 0 && errno == EINTR);
}

// The picture file and its request and partial names; empty when not asked for.
char picturePath[512];
char pictureWant[520];
char picturePartial[520];

using ReadPixels = void (*)(int, int, int, int, unsigned, unsigned, void*);
using QuerySurface = EGLBoolean (*)(EGLDisplay, EGLSurface, EGLint, EGLint*);
constexpr unsigned glRgba = 0x1908, glUnsignedByte = 0x1401;

// Reads the frame about to be presented back from the current context (GL
// keeps rows bottom to top) and writes it as the picture.
void writePicture(EGLDisplay display, EGLSurface surface) {
  static auto readPixels = reinterpret_cast<ReadPixels>(dlsym(RTLD_DEFAULT, "glReadPixels"));
  static auto querySurface = reinterpret_cast<QuerySurface>(dlsym(RTLD_DEFAULT, "eglQuerySurface"));
  EGLint width = 0, height = 0;
  if (!readPixels || !querySurface || !querySurface(display, surface, EGL_WIDTH, &width) ||
      !querySurface(display, surface, EGL_HEIGHT, &height) || width <= 0 || height <= 0 || width > 16384 ||
      height > 16384)
    return;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  auto* rgba = static_cast<unsigned char*>(std::malloc(row * static_cast<std::size_t>(height)));
  auto* rgb = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(width) * 3));
  FILE* out = std::fopen(picturePartial, "wb");
  if (rgba && rgb && out) {
    readPixels(0, 0, width, height, glRgba, glUnsignedByte, rgba);
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    for (EGLint y = height - 1; y >= 0; --y) {
      const unsigned char* in = rgba + row * static_cast<std::size_t>(y);
      for (EGLint x = 0; x < width; ++x) std::memcpy(rgb + x * 3, in + x * 4, 3);
      std::fwrite(rgb, 3, static_cast<std::size_t>(width), out);
    }
  }
  const bool written = out && std::fclose(out) == 0;
  std::free(rgba);
  std::free(rgb);
  if (written) std::rename(picturePartial, picturePath);
  unlink(pictureWant);
}

// The maps file named by kMapsEnv; empty when not asked for.
char mapsPath[512];

// Copies `from` to `to` whole: written under to.partial, then renamed.
void copyWhole(const char* from, const char* to) {
  char partial[540];
  std::snprintf(partial, sizeof partial, "%s.partial", to);
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  const int out = open(partial, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool copied = in >= 0 && out >= 0;
  char buffer[8192];
  while (copied) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      copied = n == 0;
      break;
    }
    for (ssize_t done = 0; copied && done < n;) {
      const ssize_t w = write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      copied = w > 0;
      done += w > 0 ? w : 0;
    }
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) copied = false;
  if (copied) std::rename(partial, to);
}

// What is loaded and resident at the first present.
void writeMaps() {
  static bool written = false;
  if (!mapsPath[0] || written) return;
  written = true;
  char rollup[540];
  std::snprintf(rollup, sizeof rollup, "%s%s", mapsPath, swaprec::kMapsRollupSuffix);
  copyWhole("/proc/self/smaps_rollup", rollup);
  copyWhole("/proc/self/maps", mapsPath);
}

__attribute__((constructor)) void openMaps() {
  const char* path = std::getenv(swaprec::kMapsEnv);
  if (path && *path && std::strlen(path) < sizeof mapsPath) std::snprintf(mapsPath, sizeof mapsPath, "%s", path);
}

__attribute__((constructor)) void openPicture() {
  const char* path = std::getenv(swaprec::kPictureEnv);
  if (!path || !*path || std::strlen(path) >= sizeof picturePath) return;
  std::snprintf(picturePath, sizeof picturePath, "%s", path);
  std::snprintf(pictureWant, sizeof pictureWant, "%s%s", path, swaprec::kPictureWantSuffix);
  std::snprintf(picturePartial, sizeof picturePartial, "%s%s", path, swaprec::kPicturePartialSuffix);
}

__attribute__((constructor)) void openLog() {
  const char* path = std::getenv(swaprec::kLogEnv);
  if (!path || !*path) return;
  logFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  processId = static_cast<long>(getpid());
  record(swaprec::kInitTag, 1);
}

// The next definition of `name` after this library: the real EGL's.
template <typename Function>
Function next(Function& cached, const char* name) {
  if (!cached) cached = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  return cached;
}

using SwapBuffers = EGLBoolean (*)(EGLDisplay, EGLSurface);
using MakeCurrent = EGLBoolean (*)(EGLDisplay, EGLSurface, EGLSurface, EGLContext);
using DestroySurface = EGLBoolean (*)(EGLDisplay, EGLSurface);
using DestroyContext = EGLBoolean (*)(EGLDisplay, EGLContext);
using Terminate = EGLBoolean (*)(EGLDisplay);

SwapBuffers realSwapBuffers = nullptr;
MakeCurrent realMakeCurrent = nullptr;
DestroySurface realDestroySurface = nullptr;
DestroyContext realDestroyContext = nullptr;
Terminate realTerminate = nullptr;

}  // namespace

extern "C" {

EGLBoolean EGLAPIENTRY eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  SwapBuffers real = next(realSwapBuffers, "eglSwapBuffers");
  if (picturePath[0] && access(pictureWant, F_OK) == 0) writePicture(display, surface);
  const EGLBoolean result = real ? real(display, surface) : EGL_FALSE;
  record(swaprec::kSwapTag, result);
  writeMaps();
  return result;
}

EGLBoolean EGLAPIENTRY eglMakeCurrent(EGLDisplay display, EGLSurface draw, EGLSurface read,
                                      EGLContext context) {
  MakeCurrent real = next(realMakeCurrent, "eglMakeCurrent");
  const EGLBoolean result = real ? real(display, draw, read, context) : EGL_FALSE;
  record(swaprec::kMakeCurrentTag, result,
         context == EGL_NO_CONTEXT ? swaprec::kReleaseDetail : swaprec::kBindDetail);
  return result;
}

EGLBoolean EGLAPIENTRY eglDestroySurface(EGLDisplay display, EGLSurface surface) {
  DestroySurface real = next(realDestroySurface, "eglDestroySurface");
  const EGLBoolean result = real ? real(display, surface) : EGL_FALSE;
  record(swaprec::kDestroySurfaceTag, result);
  return result;
}

EGLBoolean EGLAPIENTRY eglDestroyContext(EGLDisplay display, EGLContext context) {
  DestroyContext real = next(realDestroyContext, "eglDestroyContext");
  const EGLBoolean result = real ? real(display, context) : EGL_FALSE;
  record(swaprec::kDestroyContextTag, result);
  return result;
}

EGLBoolean EGLAPIENTRY eglTerminate(EGLDisplay display) {
  Terminate real = next(realTerminate, "eglTerminate");
  const EGLBoolean result = real ? real(display) : EGL_FALSE;
  record(swaprec::kTerminateTag, result);
  return result;
}

}  // extern "C"
