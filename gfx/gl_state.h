// The GL state a frame sets, remembered while the frame is drawn, so that a
// setting GL already holds is not handed to it again: GL would do nothing
// with it, but each such call still costs the driver its checks.
//
// Only what the drawing code set since the frame began is known; before it
// anything may have set GL state (the window procedure's resize, the game's
// initialisation, a test), so each frame starts knowing nothing and its first
// setting of each kind always reaches GL. Outside a frame every call goes to
// GL as it is. Inside a frame every setting of these kinds must go through
// here, or what is remembered would be wrong.
#pragma once

#include <GLES/gl.h>

// From here to endFrameState, settings that GL already holds are skipped.
void beginFrameState();
void endFrameState();

// glEnable / glDisable.
void setCapability(GLenum capability, bool on);
// glEnableClientState / glDisableClientState.
void setClientArray(GLenum array, bool on);
void setBlendFunc(GLenum source, GLenum destination);
// glBindTexture on GL_TEXTURE_2D.
void bindTexture2D(GLuint texture);
// glVertexPointer and glTexCoordPointer with stride 0.
void setVertexArray(GLint size, GLenum type, const void* pointer);
void setTexCoordArray(GLint size, GLenum type, const void* pointer);
// glColor4x and glColor4f. A colour counts as set again only when given in
// the same form with the same values.
void setColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha);
void setColorf(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
