// Private Wayland sessions for the display tiers: a headless compositor
// (phoc, the phone compositor, or weston) started by the test itself, with
// XWayland when asked, and what a test does in it: pictures (grim, or weston's
// screenshooter), keys (wtype), pointer motion and buttons (a virtual pointer
// of the harness's own), the toplevel windows with their title, app id and
// state, and the seat's idle time as the compositor sees it.
//
// Contract:
// - A Compositor cleans up after itself: its compositor, the compositor's
//   session command, its XWayland and its private XDG_RUNTIME_DIR (mode
//   0700) go with the object. The compositor dies with the test process
//   (PR_SET_PDEATHSIG), and so does everything it started.
// - start() never fails a test: when the compositor is not installed or does
//   not come up it returns false and failure() says why, so tests write
//     if (!session.start(options)) GTEST_SKIP() << session.failure();
// - start() returns once a client of the harness's own has connected and
//   completed a roundtrip, and, with XWayland, once the X server answers a
//   connection of the harness's own (x11()).
// - Queries and input never fail a test on their own: they return empty or
//   false (a compositor that lacks the protocol, or has gone), and the test
//   decides what that means.
// - Coordinates for the pointer are the output's logical ones (its mode
//   divided by its scale), the ones XWayland's screen has too. Pictures are
//   in the output's pixels. The headless output has no cursor plane: phoc
//   draws the pointer's arrow (or the cursor the client under it sets) into
//   every picture, where the pointer last went (see movePointer()).
// - The harness's virtual pointer is the seat's pointer from the start, so
//   that clients see a seat with a pointer; wtype brings a keyboard of its
//   own each time it types.
// - What phoc 0.24 and weston 10 offer (checked): phoc has the wlroots
//   virtual pointer, virtual keyboard, screencopy and foreign toplevel
//   protocols and org_kde_kwin_idle, but no idle inhibitor; weston's
//   headless backend has none of these, no seat and no idle inhibitor, only
//   its own screenshooter.
// - This header pulls in no Wayland or X11 header.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"

namespace harness {

enum class CompositorKind { Phoc, Weston };
// "phoc", "weston": the program and how messages name it.
const char* compositorName(CompositorKind kind);

struct CompositorOptions {
  CompositorKind kind = CompositorKind::Phoc;
  // The output's mode in pixels and its scale; the logical size of the output,
  // and of XWayland's screen, is the mode divided by the scale.
  int width = 720;
  int height = 1440;
  int scale = 1;
  // Start XWayland for X11 clients (phoc: on the harness's first connection).
  bool xwayland = false;
  Millis timeout = 15000ms;
};

// A toplevel window as the compositor announces it to a dock.
struct Toplevel {
  std::string title{};
  std::string appId{};
  bool maximized = false;
  bool minimized = false;
  bool activated = false;
  bool fullscreen = false;
  // Outputs it shows on, by output name ("HEADLESS-1").
  std::vector<std::string> outputs{};
};
std::ostream& operator<<(std::ostream& out, const Toplevel& toplevel);

// What the compositor has said about the seat's idle time since
// watchIdle() asked for it.
struct IdleReport {
  // The compositor offers an idle protocol (org_kde_kwin_idle) and a seat.
  bool supported = false;
  int idleEvents = 0;
  int resumedEvents = 0;
  // Idle now: the last event was "idle".
  bool idle = false;
};

class WaylandClient;

class Compositor {
 public:
  Compositor();
  // Stops the compositor (see stop()) and removes the runtime folder.
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // Starts the compositor headless with one output of the options' mode and
  // scale and waits until it serves clients. False, with failure() saying
  // why, when it is not installed or does not come up within the timeout.
  bool start(const CompositorOptions& options = {});
  const std::string& failure() const { return failure_; }

  const CompositorOptions& options() const { return options_; }
  // The output's logical size.
  int logicalWidth() const { return options_.width / options_.scale; }
  int logicalHeight() const { return options_.height / options_.scale; }
  // The private XDG_RUNTIME_DIR, the socket's name in it, and XWayland's
  // display (":N"; empty without XWayland).
  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  const std::string& x11DisplayName() const { return x11Display_; }
  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a Wayland client, and DISPLAY
  // when XWayland runs.
  Environment clientEnvironment() const;
  // DISPLAY of XWayland and XDG_RUNTIME_DIR, without WAYLAND_DISPLAY: an X11
  // client as XWayland serves it.
  Environment x11ClientEnvironment() const;
  // The harness's own connection to XWayland (see harness.h); null without it.
  Display* x11() const { return x11_.get(); }
  // A folder that lives as long as the compositor (logs, pictures).
  const TempDir& dir() const { return dir_; }
  // What the compositor wrote to stdout and stderr.
  std::string log() const;
  Process& process() { return compositor_; }
  bool running() { return compositor_.running(); }

  // Ends the session as it ends on its own (phoc: its session command ends;
  // weston: SIGTERM), SIGKILL after `grace`; returns how the compositor ended.
  ExitStatus stop(Millis grace = 5000ms);
  // SIGKILL (a fault test). Its clients see their connections drop; the
  // harness's own connections stay, lost, and answer nothing.
  ExitStatus kill();

  // The interface names of the compositor's globals.
  std::vector<std::string> globals();
  bool offers(std::string_view interface);

  // The whole output as a picture in its pixels: grim on phoc, weston's
  // screenshooter on weston. nullopt (and `why`) when none could be taken.
  std::optional<Image> screenshot(std::string* why = nullptr);

  // Keys by wtype, which types through the compositor's virtual keyboard
  // protocol into the focused window: wtype's own arguments ("-k", "Right"),
  // and one named key (an XKB key symbol name: "Right", "Return",
  // "KP_Enter", "a") pressed and released, with wtype's modifiers ("ctrl",
  // "shift", "alt", "logo") held around it; a Shift press and release comes
  // first (see compositor.cpp). False when wtype is missing or fails.
  bool wtype(const std::vector<std::string>& args);
  bool pressKey(std::string_view keyName, const std::vector<std::string>& modifiers = {});

  // The pointer, by the wlroots virtual pointer protocol, mapped onto the
  // output: logical coordinates. False when the compositor lacks it.
  bool movePointer(int x, int y);
  bool buttonDown();
  bool buttonUp();
  // Move, left button down, left button up.
  bool tap(int x, int y);

  // The toplevel windows now, by the wlroots foreign toplevel protocol; empty
  // when the compositor lacks it.
  std::vector<Toplevel> toplevels();
  // The first toplevel with that title (and app id, unless empty) that has
  // been announced whole, waiting up to `timeout`.
  std::optional<Toplevel> waitForToplevel(std::string_view title, std::string_view appId = {},
                                          Millis timeout = 10000ms);
  // Waits until toplevels() satisfies `done`; false on timeout.
  bool waitForToplevels(const std::function<bool(const std::vector<Toplevel>&)>& done,
                        Millis timeout = 10000ms);
  // Asks the compositor to activate (focus and raise) the first toplevel with
  // that title; false when there is none or the protocol is missing.
  bool activateToplevel(std::string_view title);
  // Asks the first toplevel with that title to close, as a dock's or an
  // overview's close button does; false when there is none or the protocol
  // is missing.
  bool closeToplevel(std::string_view title);

  // Starts watching the seat's idle time: the compositor reports the seat
  // idle once `timeout` passes without input, and resumed at the next input.
  // Returns report().supported.
  bool watchIdle(Millis timeout);
  // The events seen since watchIdle(), after reading what has arrived.
  IdleReport idleReport();

 private:
  ProcessOptions compositorProcess();
  bool startPhoc();
  bool startWeston();
  bool connectClient();
  bool fail(const std::string& why);
  void removeStaleX11Lock(pid_t owner);

  CompositorOptions options_;
  TempDir dir_;
  std::string runtimeDir_;
  std::string waylandDisplay_;
  std::string x11Display_;
  std::string failure_;
  Process compositor_;
  pid_t sessionPid_ = -1;
  std::unique_ptr<WaylandClient> client_;
  DisplayPtr x11_;
};

}  // namespace harness
