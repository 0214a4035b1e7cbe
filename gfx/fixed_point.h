// 16.16 fixed point as OpenGL ES takes it (GLfixed): signed 32 bits, with
// fixedOne standing for 1.0.
#pragma once

#include <GLES/gl.h>

inline constexpr GLfixed fixedOne = 65536;
