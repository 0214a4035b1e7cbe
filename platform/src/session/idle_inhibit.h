// Keeping the desktop from going idle while the program plays, through the
// session bus: a Wayland compositor, GNOME, KDE and their lock screens watch
// their own idle time and never see the X server's screen-saver reset.
//
// What the rest of platform/ relies on from this:
// - Neither call blocks the caller: the bus is talked to on its own thread
//   (session/bus.h), so a slow or hung bus holds up no frame.
// - holdIdleInhibition starts one attempt to take an inhibition; further
//   calls do nothing until releaseIdleInhibition gives it back, so it may be
//   called on every idle-timer reset. Each hold after a release makes one
//   new attempt, never more: a desktop that refuses sees one request per
//   hold, not a stream of them.
// - An attempt goes through the desktop's ways in turn until one holds:
//   inside a Flatpak sandbox the desktop portal first (only there does the
//   portal know which application asks); then the screen saver service
//   (org.freedesktop.ScreenSaver, on its own path and on KDE's
//   /ScreenSaver); then GNOME's session manager itself. Where GNOME's
//   session manager runs, a grant of the portal or the screen saver service
//   counts only once the session manager says that idling is inhibited;
//   one it does not confirm is given back and the next way is tried.
// - No bus, no service, a refusal or an error: nothing happens and nothing
//   is printed.
// - What is held is given back by releaseIdleInhibition, and at exit() or
//   the return from main (a hung bus delays that end by at most half a
//   second). When the process dies any other way, its bus connection closes
//   and the desktop drops the inhibition itself.
#pragma once

#include <string>
#include <string_view>

// `parentWindow` identifies the window the inhibition is for, as the portal
// takes it ("x11:<hex id>", "wayland:<handle>", or "" for none).
void holdIdleInhibition(const std::string& parentWindow);
void releaseIdleInhibition();

// The name the screen saver service is given for the program: the file name
// of `programFile`, made valid UTF-8 (the bus refuses anything else).
std::string inhibitingApplicationName(std::string_view programFile);

// The X window id in a portal window identifier ("x11:1a00002"), 0 for
// any other.
unsigned long x11WindowOf(std::string_view parentWindow);
