// A short bump in the hand through the desktop's feedback service: feedbackd
// (org.sigxcpu.Feedback on the session bus), which Phosh, Plasma Mobile and
// Sxmo run, and whose theme maps an event to vibration, LED and sound in the
// user's feedback profile.
//
// What the rest of platform/ relies on from this:
// - playHapticBump never blocks: the bump is handed to the bus thread
//   (session/bus.h), so a slow, hung or missing service holds up no frame.
// - Each bump asks for the event "button-pressed" (a short, light rumble in
//   the default theme) with the profile hint "quiet": at most haptic and LED
//   feedback, never a sound, and never more than the user's own profile
//   allows (a "silent" profile gives no vibration).
// - One bump at most is on its way: while the service has not answered the
//   last, further bumps are dropped, so a hung service sees no pile of calls.
// - No bus or no service: nothing happens and nothing is printed; a service
//   missing at first is asked again only once it appears on the bus.
#pragma once

#include <string>

// `appId` names the program to the service (its per-application settings).
void playHapticBump(const std::string& appId);
