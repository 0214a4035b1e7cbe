/*
 * Stands between a program and its GL ES 1 driver and records the GL calls the program makes, as
 * text and with whether each changed what GL holds. A test starts one of two logs, runs drawing or
 * loading code, then stops the log and takes the lines. In between, the C functions at the end
 * format their arguments and pass the call on, the state setters through stateCall and the others
 * straight to note. Both logs share one mode and one list, so starting either discards what the
 * other had gathered. Hiding an extension name works apart from the logs, whether or not one runs.
 */
#include "gl_call_log.h"

#include <GLES/gl.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>

namespace gltest {

namespace {

// As `running`, this is the log in progress; as a call's group, it is the smallest log that shows
// the call. A Textures log takes only the Textures group, while a Frame log takes both groups. No
// call is given the group Off.
enum class Log { Off, Textures, Frame };
Log running = Log::Off;
std::vector<LoggedCall> calls;
// The extension left out of GL's list; while it is empty, the list passes through untouched.
std::string hidden;

// One argument as the log shows it.
struct Arg {
  std::string text;
};
// The buffer holds the longest result, 0xFFFFFFFF with its terminator, 11 characters. Leading
// zeros are not printed: GL_TEXTURE_2D, 0x0DE1, shows as 0xDE1.
Arg hex(GLuint value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return Arg{text};
}
Arg dec(GLint value) { return Arg{std::to_string(value)}; }
// %g keeps six significant digits, so 0.5 shows as "0.5" and 1 as "1". Two values that differ only
// beyond the sixth digit give the same text, though the state comparison can still tell them
// apart.
Arg number(GLfloat value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return Arg{text};
}
// Image data shows only as present or null, because its address may differ from run to run and
// would make expected lines impossible to write down.
Arg pixels(const void* p) { return Arg{p ? "pixels" : "null"}; }
// The text holds a real address, so lines with it compare equal only between logs taken in the
// same process from the same arrays.
Arg address(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return Arg{text};
}

// GL's own account of some state, read with its query calls.
struct State {
  // Integers, enums and floats all go in as doubles, which hold 32-bit integers and floats
  // exactly, so the default comparison is exact. Two states are comparable when the same reader
  // filled them, since only the order tells the values apart.
  std::vector<double> values;
  bool operator==(const State&) const = default;
};

// `count` must be the number of values GL returns for `name`, and at most 16, the size of the
// buffer GL writes to. The zeros stand in if GL rejects the name and writes nothing.
void addInts(State& s, GLenum name, int count) {
  GLint v[16] = {};
  glGetIntegerv(name, v);
  for (int i = 0; i < count; ++i) s.values.push_back(v[i]);
}
void addFloats(State& s, GLenum name, int count) {
  GLfloat v[16] = {};
  glGetFloatv(name, v);
  for (int i = 0; i < count; ++i) s.values.push_back(v[i]);
}

// One value is taken for each name, so a setting with several values, such as the viewport, needs
// addInts with its count.
State ints(std::initializer_list<GLenum> names) {
  State s;
  for (GLenum name : names) addInts(s, name, 1);
  return s;
}
State floats(GLenum name, int count) {
  State s;
  addFloats(s, name, count);
  return s;
}
// Serves capabilities and client arrays alike, as glIsEnabled accepts both kinds of name.
State enabled(GLenum cap) { return State{{glIsEnabled(cap) ? 1.0 : 0.0}}; }

// An array pointer with its layout and buffer.
State arrayPointer(GLenum pointer, GLenum size, GLenum type, GLenum stride, GLenum buffer) {
  // The buffer counts as part of the setting: GL ties the array to the buffer bound when the
  // pointer is set, so the same pointer value with another buffer means other data.
  State s = ints({size, type, stride, buffer});
  void* p = nullptr;
  glGetPointerv(pointer, &p);
  // A double is exact for integers up to 2^53, so addresses below that keep their full value. The
  // address alone is compared: new contents in the same array do not count as a change.
  s.values.push_back(static_cast<double>(reinterpret_cast<std::uintptr_t>(p)));
  return s;
}
State vertexPointer() {
  return arrayPointer(GL_VERTEX_ARRAY_POINTER, GL_VERTEX_ARRAY_SIZE, GL_VERTEX_ARRAY_TYPE, GL_VERTEX_ARRAY_STRIDE,
                      GL_VERTEX_ARRAY_BUFFER_BINDING);
}
State texCoordPointer() {
  return arrayPointer(GL_TEXTURE_COORD_ARRAY_POINTER, GL_TEXTURE_COORD_ARRAY_SIZE, GL_TEXTURE_COORD_ARRAY_TYPE,
                      GL_TEXTURE_COORD_ARRAY_STRIDE, GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING);
}

// The current matrix mode, its matrix and its stack depth.
State matrix() {
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  // The stack depth is needed beside the matrix because glPushMatrix copies the top matrix: the 16
  // values stay equal and only the depth moves, for example from 1 to 2. Without it, a push would
  // be logged as changing nothing.
  State s{{static_cast<double>(mode)}};
  switch (mode) {
    case GL_PROJECTION:
      addFloats(s, GL_PROJECTION_MATRIX, 16);
      addInts(s, GL_PROJECTION_STACK_DEPTH, 1);
      break;
    case GL_TEXTURE:
      addFloats(s, GL_TEXTURE_MATRIX, 16);
      addInts(s, GL_TEXTURE_STACK_DEPTH, 1);
      break;
    default:
      addFloats(s, GL_MODELVIEW_MATRIX, 16);
      addInts(s, GL_MODELVIEW_STACK_DEPTH, 1);
      break;
  }
  return s;
}

// Only the first value is kept, which is enough for the callers, as each sets a parameter with a
// single value. It belongs to the texture bound to `target`, so it must be read with the same
// texture bound before and after.
State textureParameter(GLenum target, GLenum pname) {
  GLint v[4] = {};
  glGetTexParameteriv(target, pname, v);
  return State{{static_cast<double>(v[0])}};
}

// Builds the line and stores it if the running log takes the group: glBindTexture with 0xDE1 and 3
// becomes "glBindTexture(0xDE1, 3)", and no arguments give "glFlush()". `changes` stays true for
// calls whose effect is not read back, such as draws and uploads, so a filter on changing calls
// keeps them.
void note(Log group, const char* name, std::initializer_list<Arg> args, bool changes = true) {
  if (running == Log::Off || (running == Log::Textures && group != Log::Textures)) return;
  std::string line = std::string(name) + "(";
  bool first = true;
  for (const Arg& a : args) {
    if (!first) line += ", ";
    line += a.text;
    first = false;
  }
  calls.push_back(LoggedCall{name, line + ")", changes});
}

// Whether a full log runs, which reads GL's state around each state call.
bool readingState() { return running == Log::Frame; }

// The driver's own entry point of the same name.
template <typename Fn>
Fn driver(const char* name) {
  // RTLD_NEXT starts the search after the object that holds this code; a plain lookup could find
  // the function defined here, which would then call itself without end. The cast is unchecked, so
  // Fn must match the GL prototype exactly. Callers keep the result in a static, so each name is
  // looked up once, at its first call.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Passes a state call on to the driver and notes it, with whether the state
// that `read` reports changed across it.
template <typename Read, typename Call>
void stateCall(Log group, const char* name, std::initializer_list<Arg> args, Read read, Call call) {
  // Outside a frame log GL is not queried, which spares ordinary drawing and texture logs two
  // reads for each setting. The call still reaches the driver, exactly once on either path, and a
  // texture log marks it as changing.
  if (!readingState()) {
    call();
    note(group, name, args);
    return;
  }
  // `read` has to run on both sides of the call and report the same values in the same order. Its
  // queries are not among the functions replaced here, so they add no lines. Setting white twice
  // in a row logs the first call as changing, if the colour was different, and the second as not.
  const State before = read();
  call();
  note(group, name, args, !(read() == before));
}

// The list without the hidden extension, as whole words; valid until the
// next call.
const GLubyte* filtered(const GLubyte* list) {
  // Static, because the caller receives a bare pointer into it, as it would from GL, and frees
  // nothing.
  static std::string kept;
  if (!list || hidden.empty()) return list;
  std::istringstream words(reinterpret_cast<const char*>(list));
  kept.clear();
  // Comparing whole words keeps a longer name that merely begins with the hidden one: hiding
  // "GL_a" from "GL_a GL_ab" leaves "GL_ab". The words are joined again by single spaces, with
  // none at the end.
  for (std::string word; words >> word;)
    if (word != hidden) kept += (kept.empty() ? "" : " ") + word;
  return reinterpret_cast<const GLubyte*>(kept.c_str());
}

}  // namespace

void startGlCallLog() {
  calls.clear();
  running = Log::Textures;
}

// Hands over the texts alone, since in a texture log every call is marked as changing and the mark
// tells nothing. A second stop without a start gives an empty list.
std::vector<std::string> stopGlCallLog() {
  running = Log::Off;
  std::vector<std::string> lines;
  for (const LoggedCall& call : calls) lines.push_back(call.text);
  calls.clear();
  return lines;
}

void startGlFrameLog() {
  calls.clear();
  running = Log::Frame;
}

// The swap moves the lines out and leaves the shared list empty in one step. Stopping when no log
// runs is harmless, so a test's teardown can call it whatever happened before.
std::vector<LoggedCall> stopGlFrameLog() {
  running = Log::Off;
  std::vector<LoggedCall> taken;
  taken.swap(calls);
  return taken;
}

// True for either kind of log.
bool glLogRunning() { return running != Log::Off; }

// Replaces the name hidden before, so one extension at a time is hidden, and an empty name shows
// the full list again. It lasts beyond the end of a log, until the next call.
void hideGlExtension(const std::string& name) { hidden = name; }

}  // namespace gltest

using gltest::address;
using gltest::dec;
using gltest::driver;
using gltest::hex;
using gltest::Log;
using gltest::note;
using gltest::number;
using gltest::pixels;
using gltest::stateCall;
using gltest::State;

// NOTE: these definitions take the place of the driver's for every caller in
// the executable that links them (the program's code is linked in
// statically), or of every program they are preloaded into; each passes the
// call on to the driver's own function, found with RTLD_NEXT.
extern "C" {

// ----------------------------------------------------------------- textures

const GLubyte* glGetString(GLenum name) {
  // Each function below follows this pattern: the static finds the driver's function on the first
  // call, and the rest logs and forwards.
  static auto real = driver<const GLubyte* (*)(GLenum)>("glGetString");
  note(Log::Textures, "glGetString", {hex(name)});
  const GLubyte* result = real(name);
  // Only the extension list is filtered; the other strings go back as the driver gave them.
  return name == GL_EXTENSIONS ? gltest::filtered(result) : result;
}

void glGenTextures(GLsizei n, GLuint* textures) {
  static auto real = driver<void (*)(GLsizei, GLuint*)>("glGenTextures");
  real(n, textures);
  note(Log::Textures, "glGenTextures", {dec(n)});
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
  static auto real = driver<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
  note(Log::Textures, "glDeleteTextures", {dec(n)});
  real(n, textures);
}

void glPixelStorei(GLenum pname, GLint param) {
  static auto real = driver<void (*)(GLenum, GLint)>("glPixelStorei");
  // The parameter's name is also the name glGetIntegerv reads it by, so `pname` serves for both
  // the setting and the query.
  stateCall(Log::Textures, "glPixelStorei", {hex(pname), dec(param)}, [=] { return gltest::ints({pname}); },
            [=] { real(pname, param); });
}

void glBindTexture(GLenum target, GLuint texture) {
  static auto real = driver<void (*)(GLenum, GLuint)>("glBindTexture");
  // The binding compared is the 2D one, whatever `target` says. Binding the texture that is
  // already bound is logged as no change.
  stateCall(Log::Textures, "glBindTexture", {hex(target), dec(static_cast<GLint>(texture))},
            [] { return gltest::ints({GL_TEXTURE_BINDING_2D}); }, [=] { real(target, texture); });
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
  static auto real = driver<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  stateCall(Log::Textures, "glTexParameteri", {hex(target), hex(pname), hex(static_cast<GLuint>(param))},
            [=] { return gltest::textureParameter(target, pname); }, [=] { real(target, pname, param); });
}

void glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  static auto real = driver<void (*)(GLenum, GLenum, GLfixed)>("glTexParameterx");
  stateCall(Log::Textures, "glTexParameterx", {hex(target), hex(pname), hex(static_cast<GLuint>(param))},
            [=] { return gltest::textureParameter(target, pname); }, [=] { real(target, pname, param); });
}

void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  static auto real = driver<void (*)(GLenum, GLenum, GLfloat)>("glTexParameterf");
  stateCall(Log::Textures, "glTexParameterf", {hex(target), hex(pname), number(param)},
            [=] { return gltest::textureParameter(target, pname); }, [=] { real(target, pname, param); });
}

void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  static auto real = driver<void (*)(GLenum, GLenum, const GLint*)>("glTexParameteriv");
  // The three vector forms log the target and the parameter but not the values, and do not read
  // the state back, so they count as changing in either log.
  note(Log::Textures, "glTexParameteriv", {hex(target), hex(pname)});
  real(target, pname, params);
}

void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  static auto real = driver<void (*)(GLenum, GLenum, const GLfixed*)>("glTexParameterxv");
  note(Log::Textures, "glTexParameterxv", {hex(target), hex(pname)});
  real(target, pname, params);
}

void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  static auto real = driver<void (*)(GLenum, GLenum, const GLfloat*)>("glTexParameterfv");
  note(Log::Textures, "glTexParameterfv", {hex(target), hex(pname)});
  real(target, pname, params);
}

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* data) {
  static auto real =
      driver<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
  // The size, formats and type are in the line, so a test can tell how a texture was uploaded, and
  // "null" marks storage reserved without an image.
  note(Log::Textures, "glTexImage2D", {hex(target), dec(level), hex(static_cast<GLuint>(internalformat)),
                                       dec(width), dec(height), dec(border), hex(format), hex(type), pixels(data)});
  real(target, level, internalformat, width, height, border, format, type, data);
}

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* data) {
  static auto real = driver<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
      "glTexSubImage2D");
  note(Log::Textures, "glTexSubImage2D", {hex(target), dec(level), dec(x), dec(y), dec(width), dec(height),
                                          hex(format), hex(type), pixels(data)});
  real(target, level, x, y, width, height, format, type, data);
}

void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLint border) {
  static auto real =
      driver<void (*)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>("glCopyTexImage2D");
  note(Log::Textures, "glCopyTexImage2D", {hex(target), dec(level), hex(internalformat), dec(x), dec(y),
                                           dec(width), dec(height), dec(border)});
  real(target, level, internalformat, x, y, width, height, border);
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                         GLsizei height) {
  static auto real =
      driver<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>("glCopyTexSubImage2D");
  note(Log::Textures, "glCopyTexSubImage2D", {hex(target), dec(level), dec(xoffset), dec(yoffset), dec(x), dec(y),
                                              dec(width), dec(height)});
  real(target, level, xoffset, yoffset, x, y, width, height);
}

void glHint(GLenum target, GLenum mode) {
  static auto real = driver<void (*)(GLenum, GLenum)>("glHint");
  // A hint's target is also the name its current mode is queried by.
  stateCall(Log::Textures, "glHint", {hex(target), hex(mode)}, [=] { return gltest::ints({target}); },
            [=] { real(target, mode); });
}

void glFlush() {
  static auto real = driver<void (*)()>("glFlush");
  note(Log::Textures, "glFlush", {});
  real();
}

void glFinish() {
  static auto real = driver<void (*)()>("glFinish");
  note(Log::Textures, "glFinish", {});
  real();
}

// ----------------------------------------------------------------- state

void glEnable(GLenum cap) {
  static auto real = driver<void (*)(GLenum)>("glEnable");
  // glIsEnabled is asked about this one capability, so enabling what is already on is logged as no
  // change.
  stateCall(Log::Frame, "glEnable", {hex(cap)}, [=] { return gltest::enabled(cap); }, [=] { real(cap); });
}

void glDisable(GLenum cap) {
  static auto real = driver<void (*)(GLenum)>("glDisable");
  stateCall(Log::Frame, "glDisable", {hex(cap)}, [=] { return gltest::enabled(cap); }, [=] { real(cap); });
}

void glEnableClientState(GLenum array) {
  static auto real = driver<void (*)(GLenum)>("glEnableClientState");
  stateCall(Log::Frame, "glEnableClientState", {hex(array)}, [=] { return gltest::enabled(array); },
            [=] { real(array); });
}

void glDisableClientState(GLenum array) {
  static auto real = driver<void (*)(GLenum)>("glDisableClientState");
  stateCall(Log::Frame, "glDisableClientState", {hex(array)}, [=] { return gltest::enabled(array); },
            [=] { real(array); });
}

void glBlendFunc(GLenum source, GLenum destination) {
  static auto real = driver<void (*)(GLenum, GLenum)>("glBlendFunc");
  stateCall(Log::Frame, "glBlendFunc", {hex(source), hex(destination)},
            [] { return gltest::ints({GL_BLEND_SRC, GL_BLEND_DST}); }, [=] { real(source, destination); });
}

void glShadeModel(GLenum mode) {
  static auto real = driver<void (*)(GLenum)>("glShadeModel");
  stateCall(Log::Frame, "glShadeModel", {hex(mode)}, [] { return gltest::ints({GL_SHADE_MODEL}); },
            [=] { real(mode); });
}

void glClearColorx(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  static auto real = driver<void (*)(GLfixed, GLfixed, GLfixed, GLfixed)>("glClearColorx");
  // The line shows the 16.16 fixed-point integers as passed, 65536 for 1.0, while the comparison
  // uses the floats GL reports.
  stateCall(Log::Frame, "glClearColorx", {dec(r), dec(g), dec(b), dec(a)},
            [] { return gltest::floats(GL_COLOR_CLEAR_VALUE, 4); }, [=] { real(r, g, b, a); });
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  static auto real = driver<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
  // The viewport is one name with four values, so it is read through addInts.
  stateCall(Log::Frame, "glViewport", {dec(x), dec(y), dec(width), dec(height)},
            [] {
              State s;
              gltest::addInts(s, GL_VIEWPORT, 4);
              return s;
            },
            [=] { real(x, y, width, height); });
}

void glColor4x(GLfixed r, GLfixed g, GLfixed b, GLfixed a) {
  static auto real = driver<void (*)(GLfixed, GLfixed, GLfixed, GLfixed)>("glColor4x");
  // Both colour calls compare the one current colour as floats. After glColor4f with four ones,
  // glColor4x with four times 65536 therefore changes nothing, although the two lines read
  // differently.
  stateCall(Log::Frame, "glColor4x", {dec(r), dec(g), dec(b), dec(a)},
            [] { return gltest::floats(GL_CURRENT_COLOR, 4); }, [=] { real(r, g, b, a); });
}

void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  static auto real = driver<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  stateCall(Log::Frame, "glColor4f", {number(r), number(g), number(b), number(a)},
            [] { return gltest::floats(GL_CURRENT_COLOR, 4); }, [=] { real(r, g, b, a); });
}

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  static auto real = driver<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer");
  // The reader is passed by name as it needs no arguments: it covers size, type, stride, buffer
  // and address, so a change in one of them is enough to count.
  stateCall(Log::Frame, "glVertexPointer", {dec(size), hex(type), dec(stride), address(pointer)},
            gltest::vertexPointer, [=] { real(size, type, stride, pointer); });
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  static auto real = driver<void (*)(GLint, GLenum, GLsizei, const void*)>("glTexCoordPointer");
  stateCall(Log::Frame, "glTexCoordPointer", {dec(size), hex(type), dec(stride), address(pointer)},
            gltest::texCoordPointer, [=] { real(size, type, stride, pointer); });
}

// ----------------------------------------------------------------- matrices

void glMatrixMode(GLenum mode) {
  static auto real = driver<void (*)(GLenum)>("glMatrixMode");
  // The mode alone is compared, because switching it alters no matrix.
  stateCall(Log::Frame, "glMatrixMode", {hex(mode)}, [] { return gltest::ints({GL_MATRIX_MODE}); },
            [=] { real(mode); });
}

void glLoadIdentity() {
  static auto real = driver<void (*)()>("glLoadIdentity");
  // `real` is static, so the lambda can use it without a capture. Loading the identity over an
  // identity is logged as no change.
  stateCall(Log::Frame, "glLoadIdentity", {}, gltest::matrix, [] { real(); });
}

void glPushMatrix() {
  static auto real = driver<void (*)()>("glPushMatrix");
  stateCall(Log::Frame, "glPushMatrix", {}, gltest::matrix, [] { real(); });
}

void glPopMatrix() {
  static auto real = driver<void (*)()>("glPopMatrix");
  // The depth falls by one even when the restored matrix equals the one dropped, so a successful
  // pop counts as a change.
  stateCall(Log::Frame, "glPopMatrix", {}, gltest::matrix, [] { real(); });
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
  static auto real = driver<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef");
  // The product in the current matrix is compared, not the arguments, so a move by zero is logged
  // as no change.
  stateCall(Log::Frame, "glTranslatef", {number(x), number(y), number(z)}, gltest::matrix,
            [=] { real(x, y, z); });
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  static auto real = driver<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef");
  stateCall(Log::Frame, "glRotatef", {number(angle), number(x), number(y), number(z)}, gltest::matrix,
            [=] { real(angle, x, y, z); });
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
  static auto real = driver<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef");
  stateCall(Log::Frame, "glScalef", {number(x), number(y), number(z)}, gltest::matrix, [=] { real(x, y, z); });
}

void glFrustumx(GLfixed left, GLfixed right, GLfixed bottom, GLfixed top, GLfixed zNear, GLfixed zFar) {
  static auto real = driver<void (*)(GLfixed, GLfixed, GLfixed, GLfixed, GLfixed, GLfixed)>("glFrustumx");
  // The frustum multiplies the current matrix rather than replacing it, so the same call made
  // twice changes the matrix twice unless the identity is loaded between them.
  stateCall(Log::Frame, "glFrustumx", {dec(left), dec(right), dec(bottom), dec(top), dec(zNear), dec(zFar)},
            gltest::matrix, [=] { real(left, right, bottom, top, zNear, zFar); });
}

// ----------------------------------------------------------------- work

void glClear(GLbitfield mask) {
  static auto real = driver<void (*)(GLbitfield)>("glClear");
  // Clears and draws set no state to compare and are noted as changing, which keeps them in their
  // places among the settings when two frames' changing calls are compared.
  note(Log::Frame, "glClear", {hex(mask)});
  real(mask);
}

void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static auto real = driver<void (*)(GLenum, GLint, GLsizei)>("glDrawArrays");
  note(Log::Frame, "glDrawArrays", {hex(mode), dec(first), dec(count)});
  real(mode, first, count);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static auto real = driver<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
  // With an element buffer bound, GL takes `indices` as an offset into that buffer, and the line
  // then shows the offset in the form of an address.
  note(Log::Frame, "glDrawElements", {hex(mode), dec(count), hex(type), address(indices)});
  real(mode, count, type, indices);
}

}  // extern "C"
