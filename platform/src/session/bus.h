// The session bus as platform/ uses it: one private connection, made on
// first use, served by a thread of its own on which every conversation with
// the bus runs (idle inhibition, haptic feedback).
//
// What the rest of platform/ relies on from this:
// - post() never blocks the caller beyond a short lock: the window thread
//   hands work over and goes on, so a slow, hung or missing bus holds up no
//   frame. Jobs run on the bus thread in the order posted.
// - Everything else here is for jobs and the handlers they install, on the
//   bus thread only. connection() is null when there is no session bus (none
//   named, none reachable, or it went away); jobs still run then, and find
//   nothing to talk to. The connection is never retried: a desktop without a
//   bus sees no stream of attempts.
// - call() never waits: the answer runs later on the bus thread with the
//   reply, or with null and the error's name for an error, a missing
//   service, no answer within the time given, or no bus.
// - At exit() (or the return from main) the steps given to onExit() run on
//   the bus thread, and the calls they make are waited for, the whole at
//   most half a second, before the process goes. When the process dies any
//   other way, its connection closes and the bus tells the services.
//
// The session bus is the one DBUS_SESSION_BUS_ADDRESS names, else the
// per-user bus socket in XDG_RUNTIME_DIR. NOTE: libdbus's own look-up would
// fall back to "autolaunch:", which starts a bus daemon through the X server
// that outlives the program; a desktop without a session bus has nobody to
// talk to.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <string>

namespace sessionbus {

// From any thread: runs `job` on the bus thread, which is started (and the
// bus connected) on first use.
void post(std::function<void()> job);

// ---------------------------------------------------------------------------
// On the bus thread only

// The connection, or null when there is no bus.
DBusConnection* connection();

// The reply of a call: null with the error's name when there is none.
using Answer = std::function<void(DBusMessage* reply, const std::string& errorName)>;
// Sends `message` (a method call, which this takes over) and runs `answer`
// with its reply or its failure within `timeoutMs`. Without a bus, the
// answer runs at once with DBUS_ERROR_DISCONNECTED.
void call(DBusMessage* message, int timeoutMs, Answer answer);
// Sends a message (taken over) whose answer nobody waits for.
void send(DBusMessage* message);

// Runs `handler` for every signal that `matchRule` selects (the bus's match
// rule syntax); the id it returns stops that again.
using SignalHandler = std::function<void(DBusMessage* signal)>;
int watchSignals(const std::string& matchRule, SignalHandler handler);
void unwatchSignals(int id);

// Runs `fn` on the bus thread once `ms` milliseconds have passed.
void after(int ms, std::function<void()> fn);

// A step to run when the process exits.
void onExit(std::function<void()> step);

// Helpers for building calls: appends a{sv} with string values.
bool appendStringOptions(DBusMessageIter* args, std::initializer_list<std::pair<const char*, const char*>> options);

}  // namespace sessionbus
