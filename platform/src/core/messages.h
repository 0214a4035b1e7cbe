// What the window calls need of the thread's message queue and its timers.
#pragma once

#include "platform/win_user.h"

// Drops the timers of a window that is being destroyed.
void killWindowTimers(HWND hwnd);
