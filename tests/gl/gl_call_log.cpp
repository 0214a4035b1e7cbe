/*
 * Turns GL calls into lines of text while still performing them, and edits one query result, the
 * extension list. Each wrapper finds the driver's function on its first call and keeps the pointer
 * in a local static, formats its arguments with the small Arg helpers, gives them to note and
 * forwards the original values. The log switch, the collected lines and the hidden name are shared
 * by the wrappers and the control functions, and they last from one test to the next in the same
 * process. Forwarding does not depend on the switch: with the log stopped, note merely returns
 * early.
 */
#include "gl_call_log.h"

#include <GLES/gl.h>
#include <dlfcn.h>

#include <cstdio>
#include <sstream>

namespace gltest {

namespace {

// Starts false, so calls made before startGlCallLog leave no lines.
bool logging = false;
std::vector<std::string> calls;
// Independent of the log: the name stays hidden until hideGlExtension is called again, so a test
// that sets it has to clear it with an empty string.
std::string hidden;

// One argument as the log shows it.
struct Arg {
  // Already formatted, because a wrapper picks the notation per argument: GLenum and GLuint are
  // the same C type, so overloading could not tell an enum from a texture name.
  std::string text;
};
// Prints without leading zeros: GL_TEXTURE_2D becomes "0xDE1". The longest result, "0x" with eight
// digits and the terminator, takes 11 of the 16 bytes.
Arg hex(GLuint value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return Arg{text};
}
Arg dec(GLint value) { return Arg{std::to_string(value)}; }
// Uses %g, so whole values carry no decimal point: 1.0f reads "1".
Arg number(GLfloat value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return Arg{text};
}
// Reduces an address to whether there is one, which keeps log lines equal from run to run.
Arg pointer(const void* p) { return Arg{p ? "pixels" : "null"}; }

// Joins the arguments with ", " between them. A call with none gives "glFlush()"; setting the
// minifying filter to GL_LINEAR gives "glTexParameteri(0xDE1, 0x2801, 0x2601)".
void note(const char* name, std::initializer_list<Arg> args) {
  if (!logging) return;
  std::string line = std::string(name) + "(";
  bool first = true;
  for (const Arg& a : args) {
    if (!first) line += ", ";
    line += a.text;
    first = false;
  }
  calls.push_back(line + ")");
}

// The driver's own entry point of the same name.
template <typename Fn>
Fn driver(const char* name) {
  // RTLD_NEXT searches the libraries after this executable; a plain lookup of the name would find
  // the wrapper itself and recurse without end. Fn has to match the real signature exactly, since
  // the cast checks nothing.
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The list without the hidden extension, as whole words; valid until the
// next call.
const GLubyte* filtered(const GLubyte* list) {
  // Static because the caller receives a bare pointer into it, which has to outlive this function.
  static std::string kept;
  // A null result, as from a failed query, is passed on before a string is built from it; with
  // nothing hidden the driver's own pointer goes back untouched.
  if (!list || hidden.empty()) return list;
  std::istringstream words(reinterpret_cast<const char*>(list));
  kept.clear();
  // Comparing whole words keeps longer names that merely begin with the hidden one: hiding "A" in
  // "A AB B" leaves "AB B". The separator is added only once kept holds a word, so there is no
  // leading space.
  for (std::string word; words >> word;)
    if (word != hidden) kept += (kept.empty() ? "" : " ") + word;
  return reinterpret_cast<const GLubyte*>(kept.c_str());
}

}  // namespace

void startGlCallLog() {
  calls.clear();
  logging = true;
}

// Returns a copy; the lines themselves stay in place until the next start clears them.
std::vector<std::string> stopGlCallLog() {
  logging = false;
  return calls;
}

void hideGlExtension(const std::string& name) { hidden = name; }

}  // namespace gltest

using gltest::dec;
using gltest::driver;
using gltest::hex;
using gltest::note;
using gltest::number;
using gltest::pointer;

// NOTE: these definitions take the place of the driver's for every caller in
// this executable (the program's code is linked in statically); each passes
// the call on to the driver's own function, found with RTLD_NEXT.
extern "C" {

const GLubyte* glGetString(GLenum name) {
  static auto real = driver<const GLubyte* (*)(GLenum)>("glGetString");
  note("glGetString", {hex(name)});
  const GLubyte* result = real(name);
  // Only the extension list is filtered; vendor, renderer and version strings come straight from
  // the driver.
  return name == GL_EXTENSIONS ? gltest::filtered(result) : result;
}

void glGenTextures(GLsizei n, GLuint* textures) {
  static auto real = driver<void (*)(GLsizei, GLuint*)>("glGenTextures");
  real(n, textures);
  // Logs the count and not the names the driver wrote, so the line does not depend on which names
  // were free.
  note("glGenTextures", {dec(n)});
}

void glDeleteTextures(GLsizei n, const GLuint* textures) {
  static auto real = driver<void (*)(GLsizei, const GLuint*)>("glDeleteTextures");
  note("glDeleteTextures", {dec(n)});
  real(n, textures);
}

void glPixelStorei(GLenum pname, GLint param) {
  static auto real = driver<void (*)(GLenum, GLint)>("glPixelStorei");
  note("glPixelStorei", {hex(pname), dec(param)});
  real(pname, param);
}

void glBindTexture(GLenum target, GLuint texture) {
  static auto real = driver<void (*)(GLenum, GLuint)>("glBindTexture");
  note("glBindTexture", {hex(target), dec(static_cast<GLint>(texture))});
  real(target, texture);
}

void glTexParameteri(GLenum target, GLenum pname, GLint param) {
  static auto real = driver<void (*)(GLenum, GLenum, GLint)>("glTexParameteri");
  // The value is shown in hexadecimal because it is usually an enum, such as GL_LINEAR as 0x2601.
  note("glTexParameteri", {hex(target), hex(pname), hex(static_cast<GLuint>(param))});
  real(target, pname, param);
}

void glTexParameterx(GLenum target, GLenum pname, GLfixed param) {
  static auto real = driver<void (*)(GLenum, GLenum, GLfixed)>("glTexParameterx");
  note("glTexParameterx", {hex(target), hex(pname), hex(static_cast<GLuint>(param))});
  real(target, pname, param);
}

void glTexParameterf(GLenum target, GLenum pname, GLfloat param) {
  static auto real = driver<void (*)(GLenum, GLenum, GLfloat)>("glTexParameterf");
  // The float form logs its value through %g, so GL_LINEAR passed here reads 9729, not 0x2601; a
  // search of the log for a filter has to allow for both.
  note("glTexParameterf", {hex(target), hex(pname), number(param)});
  real(target, pname, param);
}

void glTexParameteriv(GLenum target, GLenum pname, const GLint* params) {
  static auto real = driver<void (*)(GLenum, GLenum, const GLint*)>("glTexParameteriv");
  // The array forms log the target and parameter name but none of the values pointed to.
  note("glTexParameteriv", {hex(target), hex(pname)});
  real(target, pname, params);
}

void glTexParameterxv(GLenum target, GLenum pname, const GLfixed* params) {
  static auto real = driver<void (*)(GLenum, GLenum, const GLfixed*)>("glTexParameterxv");
  note("glTexParameterxv", {hex(target), hex(pname)});
  real(target, pname, params);
}

void glTexParameterfv(GLenum target, GLenum pname, const GLfloat* params) {
  static auto real = driver<void (*)(GLenum, GLenum, const GLfloat*)>("glTexParameterfv");
  note("glTexParameterfv", {hex(target), hex(pname)});
  real(target, pname, params);
}

void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
  static auto real =
      driver<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>("glTexImage2D");
  // A null pixel pointer is legal here and reserves storage without filling it, which is why the
  // log tells the two cases apart.
  note("glTexImage2D", {hex(target), dec(level), hex(static_cast<GLuint>(internalformat)), dec(width), dec(height),
                        dec(border), hex(format), hex(type), pointer(pixels)});
  real(target, level, internalformat, width, height, border, format, type, pixels);
}

void glTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                     GLenum type, const void* pixels) {
  static auto real = driver<void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
      "glTexSubImage2D");
  note("glTexSubImage2D", {hex(target), dec(level), dec(x), dec(y), dec(width), dec(height), hex(format),
                           hex(type), pointer(pixels)});
  real(target, level, x, y, width, height, format, type, pixels);
}

void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                      GLsizei height, GLint border) {
  static auto real =
      driver<void (*)(GLenum, GLint, GLenum, GLint, GLint, GLsizei, GLsizei, GLint)>("glCopyTexImage2D");
  note("glCopyTexImage2D", {hex(target), dec(level), hex(internalformat), dec(x), dec(y), dec(width), dec(height),
                            dec(border)});
  real(target, level, internalformat, x, y, width, height, border);
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width,
                         GLsizei height) {
  static auto real =
      driver<void (*)(GLenum, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei)>("glCopyTexSubImage2D");
  // The offsets into the texture come first, then the corner in the framebuffer, in the order of
  // the GL signature.
  note("glCopyTexSubImage2D", {hex(target), dec(level), dec(xoffset), dec(yoffset), dec(x), dec(y), dec(width),
                               dec(height)});
  real(target, level, xoffset, yoffset, x, y, width, height);
}

void glHint(GLenum target, GLenum mode) {
  static auto real = driver<void (*)(GLenum, GLenum)>("glHint");
  note("glHint", {hex(target), hex(mode)});
  real(target, mode);
}

void glFlush() {
  static auto real = driver<void (*)()>("glFlush");
  // The empty list still selects note's second parameter and logs the bare call.
  note("glFlush", {});
  real();
}

void glFinish() {
  static auto real = driver<void (*)()>("glFinish");
  note("glFinish", {});
  real();
}

}  // extern "C"
