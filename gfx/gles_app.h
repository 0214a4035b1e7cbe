// The application object's type: what every operation that draws or handles
// input is handed. The one object itself belongs to the program's shell
// (app/gles_app.h); the layers below it see only the type.
#pragma once

#include <EGL/egl.h>

// The EGL handles of the main window, each null until created and null again
// after release, and the flag that is set while the stylus or finger is on
// the screen.
struct GlesApp {
  EGLDisplay display = nullptr;
  EGLSurface surface = nullptr;
  EGLContext context = nullptr;
  bool pointerDown = false;
};
