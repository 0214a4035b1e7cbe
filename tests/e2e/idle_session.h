// What the keep-awake tests share: the game on a private X server and a
// private session bus, another window that takes the focus from it, and the
// game inside a Flatpak-like sandbox (bubblewrap, with /.flatpak-info in a
// root of its own). Include it after GoogleTest (harness.h first).
#pragma once

#include "harness/harness.h"

#include <X11/Xlib.h>

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// The game's main window, viewable or not.
inline const WindowQuery kwompWindow{"VESKTRO", "KwompGLES", false};

// A window of the test's own that takes the keyboard focus from the game
// under openbox while it exists.
class FocusThief {
 public:
  explicit FocusThief(Display* dpy) : dpy_(dpy) {}
  ~FocusThief() { giveBack(); }
  FocusThief(const FocusThief&) = delete;
  FocusThief& operator=(const FocusThief&) = delete;

  // Maps the window and waits until the window manager has made it active.
  bool steal() {
    giveBack();
    window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 20, 20, 200, 200, 0, 0, 0);
    XMapWindow(dpy_, window_);
    XSync(dpy_, False);
    return waitUntil([&] { return activeWindow(dpy_) == window_; }, 5000ms);
  }
  // Destroys it: the window manager gives the focus back to the game.
  void giveBack() {
    if (!window_) return;
    XDestroyWindow(dpy_, window_);
    XSync(dpy_, False);
    window_ = 0;
  }

 private:
  Display* dpy_;
  ::Window window_ = 0;
};

// bubblewrap, or "" where the machine has none.
inline std::string bubblewrap() { return findProgram("bwrap"); }

// Why the game cannot be run in a sandbox here ("" when it can): bubblewrap
// missing, or refused the namespaces it needs (a container may forbid them).
inline std::string sandboxUnavailable() {
  if (bubblewrap().empty()) return "bwrap (bubblewrap) is not installed";
  const RunResult probe = runProgram(bubblewrap(), {"--bind", "/", "/", "--", "true"}, 10000ms);
  if (!probe.status.exitedWith(0)) return "bwrap cannot make a sandbox here: " + probe.errors;
  return {};
}

// Runs the game in a new root that holds everything of this machine's root
// (bound, so the X server's and the bus's sockets are reachable) and a
// /.flatpak-info naming `appId`, which is how a program (and the desktop
// portal, through /proc/PID/root) tells that it runs inside Flatpak.
inline GameOptions inSandbox(GameOptions options, const TempDir& dir, const std::string& appId) {
  const std::string info = dir.file("flatpak-info");
  writeTextFile(info, "[Application]\nname=" + appId + "\n\n[Instance]\ninstance-id=1\n");
  std::vector<std::string> args;
  for (const auto& entry : std::filesystem::directory_iterator("/")) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) continue;
    if (entry.is_symlink()) {
      args.insert(args.end(), {"--symlink", std::filesystem::read_symlink(entry.path()).string(), path});
    } else if (name == "proc") {
      args.insert(args.end(), {"--proc", "/proc"});
    } else if (name == "dev") {
      args.insert(args.end(), {"--dev-bind", "/dev", "/dev"});
    } else if (entry.is_directory()) {
      args.insert(args.end(), {"--bind", path, path});
    }
  }
  args.insert(args.end(), {"--ro-bind", info, "/.flatpak-info", "--die-with-parent", "--"});
  args.push_back(options.program.empty() ? gameBinary() : options.program);
  args.insert(args.end(), options.args.begin(), options.args.end());
  options.program = bubblewrap();
  options.args = args;
  return options;
}

}  // namespace harness
