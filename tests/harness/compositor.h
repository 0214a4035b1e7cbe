// Private Wayland sessions for the display tiers: a headless compositor
// (phoc, the phone compositor; weston; sway and cage, which refuse root and
// run as another user when the tests run as root; KDE's KWin and GNOME's
// mutter, each on a private session bus) started by the test itself, with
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
//   divided by its scale), the ones XWayland's screen has too. On a turned
//   output they stay the panel's own: the virtual pointer is mapped to the
//   output and turns with it, as a phone's touch screen does. Pictures are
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
// - sway 1.7 has all of phoc's and the idle inhibitor; cage 0.1.4 has
//   screencopy and the idle inhibitor but no virtual pointer, no toplevel
//   list and no output management, and its headless output is always
//   1280 x 720 at scale 1 (turned a quarter clockwise with `rotations`);
//   KWin 5.27 (--virtual) and mutter 43 (--headless) have none of the
//   harness's protocols and no pictures: tests read the game's own frames
//   there. mutter takes keys (those pressKey knows by name, without
//   modifiers), pointer motion and buttons through a remote desktop
//   session on its bus (kwomp_mutter_input); KWin takes no input. KWin's output is given in logical units and a scale
//   that may be fractional (its mode is the two multiplied); mutter's
//   scale is GNOME's whole-number `scaling-factor`, set through a settings
//   file of the session's own (GSETTINGS_BACKEND=keyfile).
// - Turning the headless output off: phoc 0.24 refuses `wlr-randr --off`
//   ("failed to apply configuration", also with a second output); sway
//   takes `swaymsg output X dpms off` but keeps asking its clients for
//   frames. phoc stops asking a full-screen window for frames while
//   another full-screen window covers it.
// - sway and cage run as the user `otherUid` when the tests run as root
//   (setpriv); their runtime folder is that user's, and clients get a
//   runtime folder of their own with WAYLAND_DISPLAY the socket's full path.
// - This header pulls in no Wayland or X11 header.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/harness.h"

namespace harness {

enum class CompositorKind { Phoc, Weston, Sway, Cage, KWin, Mutter };
// "phoc", "weston", "sway", "cage", "kwin_wayland", "mutter": the program
// and how messages name it.
const char* compositorName(CompositorKind kind);
// The user sway and cage run as when the tests run as root (nobody).
constexpr unsigned otherUid = 65534;

struct CompositorOptions {
  CompositorKind kind = CompositorKind::Phoc;
  // The output's mode in pixels and its scale; the logical size of the output,
  // and of XWayland's screen, is the mode divided by the scale.
  int width = 720;
  int height = 1440;
  int scale = 1;
  // KWin only: a fractional scale in percent (150), instead of `scale`; the
  // mode is then width x height and the logical size that divided by it.
  int scalePercent = 0;
  // cage only: quarter turns clockwise of its output (-r, up to 3).
  int rotations = 0;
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

// What a client's own WAYLAND_DEBUG=client log (its standard error) shows
// of its first surface, the main window's.
struct SurfaceLog {
  bool sawConfigure = false;
  int attachesBeforeConfigure = 0;  // buffers attached before the first xdg_surface.configure
  std::vector<std::pair<int, int>> attachedSizes{};  // every wl_shm buffer attached, in order
  std::string lastViewport{};                        // "W H" of the last wp_viewport.set_destination
  std::vector<int> bufferScales{};                   // every set_buffer_scale, in order
  std::vector<int> bufferTransforms{};               // every set_buffer_transform, in order
};
SurfaceLog readSurfaceLog(const std::string& waylandDebugLog);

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
  int logicalWidth() const;
  int logicalHeight() const;
  // The private XDG_RUNTIME_DIR, the socket's name in it (sway and cage as
  // another user: its full path), and XWayland's display (":N"; empty
  // without XWayland).
  const std::string& runtimeDir() const { return runtimeDir_; }
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  const std::string& x11DisplayName() const { return x11Display_; }
  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a Wayland client, and DISPLAY
  // when XWayland runs. The runtime folder is the compositor's, or, where
  // the compositor runs as another user, one of the clients' own (0700).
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

  // The whole output as a picture in its pixels: grim on the wlroots
  // compositors, weston's screenshooter on weston. nullopt (and `why`) when
  // none could be taken (KWin, mutter).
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
  // output (mutter: its remote desktop's pointer): logical coordinates.
  // False when the compositor lacks it.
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

  // Runs a program of the session (wlr-randr, swayidle, ...) with the
  // client environment; it ends with the Process.
  bool startClient(Process& process, const std::string& program, const std::vector<std::string>& args,
                   const std::string& logName);
  // Runs it to its end (10 s at most); true when it ended with 0.
  bool runClient(const std::string& program, const std::vector<std::string>& args);
  // The output changed as its user would change it while clients run:
  // phoc through the wlroots output management protocol (wlr-randr), sway
  // through its own IPC (swaymsg: its output management refuses headless
  // outputs), mutter through its display configuration on the session bus
  // (the scale only). False where the compositor offers no way.
  bool setOutputScale(int scale);
  bool setOutputTransform(int degrees);  // 0, 90, 180, 270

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
  bool startWlroots();
  bool startKWin();
  bool startMutter();
  bool startMutterInput();
  bool mutterInput(const std::string& line);
  bool writeGnomeScalingFactor(int factor);
  bool swaymsg(const std::vector<std::string>& args);
  bool gdbusCall(const std::vector<std::string>& args, std::string* reply);
  bool waitForSocket();
  std::string socketPath() const;
  bool asOtherUser() const;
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
  std::string clientRuntimeDir_;
  std::unique_ptr<SessionBus> bus_;
  Process mutterInput_;
  int mutterInputFd_ = -1;
  std::unique_ptr<WaylandClient> client_;
  DisplayPtr x11_;
};

}  // namespace harness
