// glcalls: an LD_PRELOAD library that counts a program's OpenGL ES calls
// frame by frame, and which of them GL did nothing with (tests/gl's call
// log, which reads GL's own state before and after each state call).
//
//   KWOMP_GL_CALLS=PATH         where the summary goes (rewritten whole every
//                               25 counted frames); without it calls pass through
//   KWOMP_GL_CALLS_SKIP=N       frames left out first (default 50: the start)
//
// A frame is everything from one eglSwapBuffers to the next. bench/frame_calls
// runs the game and floor+scene with it and prints both summaries.
#include <EGL/egl.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "gl_call_log.h"

namespace {

struct Tally {
  long calls = 0;
  long idle = 0;
};

struct Counts {
  long frames = 0;
  long flushBeforePresent = 0;
  std::map<std::string, Tally> byName;
  std::map<std::string, long> idleByText;
};

const char* summaryPath() {
  static const char* path = std::getenv("KWOMP_GL_CALLS");
  return path && *path ? path : nullptr;
}

long framesToSkip() {
  static const long skip = [] {
    const char* text = std::getenv("KWOMP_GL_CALLS_SKIP");
    return text && *text ? std::strtol(text, nullptr, 10) : 50L;
  }();
  return skip;
}

void writeSummary(const Counts& c) {
  const std::string path = summaryPath();
  const std::string partial = path + ".partial";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return;
  const double n = static_cast<double>(c.frames);
  const auto perFrame = [n](long count) { return static_cast<double>(count) / n; };
  long calls = 0, idle = 0;
  for (const auto& [name, t] : c.byName) {
    calls += t.calls;
    idle += t.idle;
  }
  std::fprintf(out, "frames %ld\n", c.frames);
  std::fprintf(out, "per frame: %.2f calls, %.2f that GL did nothing with, %.2f glFlush right before the present\n",
               perFrame(calls), perFrame(idle), perFrame(c.flushBeforePresent));
  std::fprintf(out, "%-24s %10s %14s\n", "call", "per frame", "did nothing");
  for (const auto& [name, t] : c.byName)
    std::fprintf(out, "%-24s %10.2f %14.2f\n", name.c_str(), perFrame(t.calls), perFrame(t.idle));
  if (!c.idleByText.empty()) std::fprintf(out, "calls that GL did nothing with, per frame:\n");
  for (const auto& [text, count] : c.idleByText) std::fprintf(out, "%10.2f  %s\n", perFrame(count), text.c_str());
  std::fclose(out);
  std::rename(partial.c_str(), path.c_str());
}

Counts counts;
long presents = 0;

}  // namespace

extern "C" EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface) {
  static auto real = reinterpret_cast<EGLBoolean (*)(EGLDisplay, EGLSurface)>(dlsym(RTLD_NEXT, "eglSwapBuffers"));
  if (!summaryPath()) return real(display, surface);
  if (gltest::glLogRunning()) {
    const std::vector<gltest::LoggedCall> frame = gltest::stopGlFrameLog();
    if (presents > framesToSkip()) {
      ++counts.frames;
      if (!frame.empty() && frame.back().name == "glFlush") ++counts.flushBeforePresent;
      for (const gltest::LoggedCall& call : frame) {
        Tally& t = counts.byName[call.name];
        ++t.calls;
        if (!call.changes) {
          ++t.idle;
          ++counts.idleByText[call.text];
        }
      }
      if (counts.frames % 25 == 0) writeSummary(counts);
    }
  }
  const EGLBoolean result = real(display, surface);
  ++presents;
  gltest::startGlFrameLog();
  return result;
}
