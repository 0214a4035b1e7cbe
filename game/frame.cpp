// The frame function: the one place that produces a picture.
#include "game/frame.h"

#include <EGL/egl.h>
#include <GLES/gl.h>

void renderFrame(GlesApp& gles) {
  if (gles.pointerDown) return;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  eglSwapBuffers(gles.display, gles.surface);
}
