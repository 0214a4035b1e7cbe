// A log of the texture set-up calls that this test executable makes into
// OpenGL ES, and a way to hide one extension from GL_EXTENSIONS.
//
// The executable defines those GL functions itself (gl_call_log.cpp); each
// one notes the call while a log is running and passes it on to the driver.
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
// a pixel pointer reads "pixels" or "null".
std::vector<std::string> stopGlCallLog();

// While set, glGetString(GL_EXTENSIONS) answers the driver's list without
// `name`; an empty name hides nothing.
void hideGlExtension(const std::string& name);

}  // namespace gltest
