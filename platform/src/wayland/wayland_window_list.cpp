// The windows of this process and the look-ups over them.
#include "wayland_window_list.h"

#include <algorithm>

namespace wayland {
namespace {

// Each record is held by pointer, so its address, which serves as its token, stays the same when
// the vector grows.
std::vector<std::unique_ptr<Window>> all;

}  // namespace

std::vector<std::unique_ptr<Window>>& windows() { return all; }

Window* findWindow(NativeWindow window) {
  if (window == NativeWindow::none) return nullptr;
  // The token is only compared with the addresses of listed records, never dereferenced, so an
  // unknown one gives null.
  for (auto& w : all)
    if (tokenOf(w.get()) == window) return w.get();
  return nullptr;
}

Window* findWindow(wl_surface* surface) {
  if (!surface) return nullptr;
  for (auto& w : all)
    if (w->surface == surface) return w.get();
  return nullptr;
}

Window* mainWindow() {
  for (auto& w : all)
    if (w->kind == NativeWindowRequest::Main) return w.get();
  return nullptr;
}

Output* primaryOutput() {
  if (Window* main = mainWindow(); main && !main->outputs.empty()) return main->outputs.front();
  const State& s = wl();
  return s.outputs.empty() ? nullptr : s.outputs.front().get();
}

int scaleForOutputs(const std::vector<Output*>& outputs) {
  // A surface spread over outputs of different scales is drawn for the
  // sharpest of them.
  int scale = 0;
  // Starting at 0 marks an empty list: scales 1 and 2 give 2, while no outputs falls through to
  // the primary output's scale, or 1 without one.
  for (const Output* output : outputs) scale = std::max(scale, output->scale);
  if (scale > 0) return scale;
  const Output* primary = primaryOutput();
  return primary ? primary->scale : 1;
}

void windowPosition(const Window& w, double x, double y, int* outX, int* outY) {
  // Until its first configure the main window takes the dialogs' path, where the cast drops the
  // fraction: 10.7 becomes 10.
  if (w.kind == NativeWindowRequest::Main && w.configured) {
    layout::surfaceToBuffer(w.layout, x, y, outX, outY);
  } else {
    *outX = static_cast<int>(x);
    *outY = static_cast<int>(y);
  }
}

}  // namespace wayland
