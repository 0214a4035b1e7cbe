// One copy of the program per user and session over Wayland: the lock and
// socket in a private folder, named from the app id (see
// wayland_instance.cpp).
#pragma once

#include <string>
#include <vector>

#include "core/backend.h"

namespace wayland {

// The running copy of the app id, or none when this process is the running
// copy now (or plays without one).
NativeWindow findRunningCopy(const std::string& appId);
// Asks the running copy to come to the front, or brings our own window
// there.
bool activate(NativeWindow window);
// The descriptors the event wait watches for the single-copy socket, and
// what to do when they are ready.
void instancePollFds(std::vector<int>* fds);
void serviceInstanceSocket(const std::vector<int>& readyFds);

}  // namespace wayland
