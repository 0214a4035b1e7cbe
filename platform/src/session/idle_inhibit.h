// Keeping the desktop from going idle while the program runs, through the
// session bus: a Wayland compositor, GNOME, KDE and their lock screens watch
// their own idle time and never see the X server's screen-saver reset.
//
// What the rest of platform/ relies on from this:
// - holdIdleInhibition never blocks the caller: the bus is talked to on a
//   thread of its own, so a slow or hung bus holds up no frame.
// - The first call starts one attempt for the life of the process; later
//   calls do nothing, so it may be called on every idle-timer reset. The
//   attempt asks the desktop portal (org.freedesktop.portal.Inhibit, idle
//   flag) and, where the portal is missing or fails, the screen saver
//   service (org.freedesktop.ScreenSaver).
// - No bus, no service, a refusal or an error: nothing happens, nothing is
//   printed, and nothing is tried again (a desktop without the services sees
//   no stream of calls or service activations).
// - What is held is released when the process ends through exit() or by
//   returning from main; a hung bus delays that end by at most half a
//   second. When the process dies any other way, its bus connection closes
//   and the desktop drops the inhibition itself.
#pragma once

#include <string>
#include <string_view>

// `parentWindow` identifies the window the inhibition is for, as the portal
// takes it ("x11:<hex id>", "wayland:<handle>", or "" for none).
void holdIdleInhibition(const std::string& parentWindow);

// The name the screen saver service is given for the program: the file name
// of `programFile`, made valid UTF-8 (the bus refuses anything else).
std::string inhibitingApplicationName(std::string_view programFile);
