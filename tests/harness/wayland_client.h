// The harness's own Wayland client (inside the harness only; tests use
// compositor.h): one connection to a compositor that lists its globals,
// drives a virtual pointer, follows the toplevel windows and watches the
// seat's idle time. Every call reads what the compositor has sent; once the
// connection has failed, every call answers nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "harness/compositor.h"

namespace harness {

class WaylandClient {
 public:
  // Connects to the compositor's socket at `socketPath` and completes a
  // roundtrip; null, with `why`, when that fails.
  static std::unique_ptr<WaylandClient> connect(const std::string& socketPath, std::string* why);
  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  // Waits until the compositor has handled every request sent so far and
  // reads its answers; false when the connection has failed.
  bool roundtrip();
  std::vector<std::string> globals() const;

  // Absolute pointer motion within a `width` x `height` area mapped onto the
  // first output; left button down or up.
  bool movePointer(int x, int y, int width, int height);
  bool button(bool down);

  std::vector<Toplevel> toplevels();
  bool activate(std::string_view title);
  bool closeToplevel(std::string_view title);

  bool watchIdle(unsigned milliseconds);
  IdleReport idleReport();

  struct State;

 private:
  WaylandClient();
  std::unique_ptr<State> state_;
};

}  // namespace harness
