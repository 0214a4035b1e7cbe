// The dialog's picture over Wayland: drawn by hand into wl_shm buffers at
// the surface's scale, text by FreeType. The core lays the dialog out in
// surface units with measureText and lineHeight.
#pragma once

#include <string>

#include "core/backend.h"
#include "wayland_window_list.h"

namespace wayland {

// The room a dialog has (the primary output at scale 1), the width of text
// in the dialog font and the height of a line of it, in surface units.
void dialogArea(int* width, int* height);
int measureText(const std::u32string& text);
int lineHeight();

// Shows the view in the dialog from now on (drawn at once where the dialog
// is configured), and draws it again (at a new size or scale).
void setDialogView(Window& dialog, const DialogView& view);
void redrawDialog(Window& dialog);
void releaseDialogBuffers(Window& dialog);

}  // namespace wayland
