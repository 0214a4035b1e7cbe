// The display's events as the program sees them: the one translation of
// native events into window messages, the events kept back for the message
// loop, and the keyboard's state as of the last message taken.
#pragma once

#include "backend.h"
#include "platform/win_user.h"

// The next event from the display: one kept back earlier first, else the
// backend's next; false when none is ready (or there is no display).
bool takeNativeEvent(NativeEvent* out);
// Keeps an event for the message loop (taken again, in order, before new ones).
void keepNativeEvent(const NativeEvent& event);
// Forgets kept events of a window that is being destroyed.
void dropNativeEvents(NativeWindow window);

// Turns one event into at most one message for the queue; false when the
// event carries nothing for the program (it may still update window state).
bool translateNativeEvent(const NativeEvent& event, MSG* out);

// Keyboard state as of the last message taken from the queue (GetKeyState
// reads it).
void noteKeyState(const MSG& msg);
void setModifierState(bool control, bool shift, bool alt);
