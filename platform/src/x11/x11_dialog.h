// The dialog's picture over X11: the server's fixed font, the face, the
// lines and the OK button, drawn with core X requests into a window that
// x11_window.cpp made. The core lays the dialog out in pixels with
// measureText and lineHeight.
#pragma once

#include <X11/Xlib.h>

#include <string>

#include "core/backend.h"

namespace x11 {

// What a dialog window's drawing holds: its graphics context, its colours
// and its size.
struct DialogDrawing {
  GC gc = nullptr;
  unsigned long face = 0, ink = 0, shade = 0;
  int width = 0, height = 0;
};

// The room a dialog has (the primary monitor), the width of text in the
// dialog font, and the height of a line of it, in pixels.
void dialogArea(int* width, int* height);
int measureText(const std::u32string& text);
int lineHeight();

// Sets up a dialog window's drawing (its face as the background), and
// releases it.
void prepareDialog(Window window, int width, int height, DialogDrawing* drawing);
void releaseDialog(DialogDrawing* drawing);
// Asks for the keyboard once the dialog can be seen, directly and through
// the window manager.
void focusDialog(Window window);
// Draws the view into the dialog window.
void drawDialog(Window window, const DialogDrawing& drawing, const DialogView& view);

}  // namespace x11
