// A log of the OpenGL ES calls that a program makes, and a way to hide one
// extension from GL_EXTENSIONS.
//
// The functions are defined here (gl_call_log.cpp); each notes the call
// while a log is running and passes it on to the driver. Linked into the gl
// test executable they take the place of the driver's for the program's code
// in it; built into bench/'s preload library (libkwomp_glcalls.so) they do
// the same for the game itself.
#pragma once

#include <string>
#include <vector>

namespace gltest {

// Starts an empty log of the texture calls: glGetString, glGenTextures,
// glDeleteTextures, glPixelStorei, glBindTexture, every glTexParameter form,
// glTexImage2D, glTexSubImage2D, glCopyTexImage2D, glCopyTexSubImage2D,
// glHint, glFlush and glFinish.
void startGlCallLog();
// Stops the log and returns it, one call a line, as "name(arg, arg, ...)"
// with enums and names in hexadecimal (0x...) and other numbers in decimal;
// a pixel pointer reads "pixels" or "null", an array pointer its address.
std::vector<std::string> stopGlCallLog();

// One call of a full log, and whether GL did anything with it: for a call
// that sets state, whether the state it sets (as GL reports it before and
// after the call) changed; calls that draw, clear, flush, upload or query
// always count as doing something.
struct LoggedCall {
  std::string name;  // "glBlendFunc"
  std::string text;  // "glBlendFunc(0x1, 0x302)"
  bool changes;
};
// Starts an empty log of every OpenGL ES call defined here: the texture calls
// above and the state, matrix, array and drawing calls a frame makes.
void startGlFrameLog();
std::vector<LoggedCall> stopGlFrameLog();
// Whether a log of either kind is running.
bool glLogRunning();

// While set, glGetString(GL_EXTENSIONS) answers the driver's list without
// `name`; an empty name hides nothing.
void hideGlExtension(const std::string& name);

}  // namespace gltest
