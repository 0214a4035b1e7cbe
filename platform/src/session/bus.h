// The session bus as platform/ uses it: one private connection, made on
// first use, served by a thread of its own on which every conversation with
// the bus runs (idle inhibition, haptic feedback).
//
// What the rest of platform/ relies on from this:
// - post() never blocks the caller beyond a short lock: the window thread
//   hands work over and goes on, so a slow, hung or missing bus holds up no
//   frame. Jobs run on the bus thread in the order posted.
// - Everything else here is for jobs and the handlers they install, on the
//   bus thread only. Where the environment names no session bus, no thread
//   is started and jobs are dropped. connection() is null when the bus named
//   cannot be reached, or went away, or libdbus is missing; jobs still run
//   then, and find nothing to talk to. The connection is never retried: a
//   desktop without a bus sees no stream of attempts.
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
//
// libdbus is loaded on the bus thread, and only where there is a bus to
// connect to: a game without a bus, or one that never asks for anything
// here (the first keep-awake tick or bump does), never has it in the
// process. Where the library is missing there is no bus. Its calls go
// through dbus(), a table of the ones used here; the program is not linked
// with it.
#pragma once

#include <dbus/dbus.h>

#include <functional>
#include <string>
#include <string_view>

namespace sessionbus {

// The libdbus calls the session's jobs make. Filled by the bus thread before
// it connects, and from then on valid there: always where connection() is
// not null, or has been.
struct DBusCalls {
  decltype(&dbus_threads_init_default) threadsInitDefault;
  decltype(&dbus_error_init) errorInit;
  decltype(&dbus_error_free) errorFree;
  decltype(&dbus_connection_open_private) connectionOpenPrivate;
  decltype(&dbus_connection_set_exit_on_disconnect) connectionSetExitOnDisconnect;
  decltype(&dbus_bus_register) busRegister;
  decltype(&dbus_connection_add_filter) connectionAddFilter;
  decltype(&dbus_connection_close) connectionClose;
  decltype(&dbus_connection_unref) connectionUnref;
  decltype(&dbus_connection_dispatch) connectionDispatch;
  decltype(&dbus_connection_get_is_connected) connectionGetIsConnected;
  decltype(&dbus_connection_get_socket) connectionGetSocket;
  decltype(&dbus_connection_has_messages_to_send) connectionHasMessagesToSend;
  decltype(&dbus_connection_read_write) connectionReadWrite;
  decltype(&dbus_connection_send) connectionSend;
  decltype(&dbus_bus_get_unique_name) busGetUniqueName;
  decltype(&dbus_bus_add_match) busAddMatch;
  decltype(&dbus_bus_remove_match) busRemoveMatch;
  decltype(&dbus_message_new_method_call) messageNewMethodCall;
  decltype(&dbus_message_unref) messageUnref;
  decltype(&dbus_message_get_type) messageGetType;
  decltype(&dbus_message_get_reply_serial) messageGetReplySerial;
  decltype(&dbus_message_get_error_name) messageGetErrorName;
  decltype(&dbus_message_is_signal) messageIsSignal;
  decltype(&dbus_message_has_path) messageHasPath;
  decltype(&dbus_message_set_no_reply) messageSetNoReply;
  decltype(&dbus_message_set_auto_start) messageSetAutoStart;
  decltype(&dbus_message_append_args) messageAppendArgs;
  decltype(&dbus_message_get_args) messageGetArgs;
  decltype(&dbus_message_iter_init_append) messageIterInitAppend;
  decltype(&dbus_message_iter_append_basic) messageIterAppendBasic;
  decltype(&dbus_message_iter_open_container) messageIterOpenContainer;
  decltype(&dbus_message_iter_close_container) messageIterCloseContainer;
  decltype(&dbus_message_iter_abandon_container_if_open) messageIterAbandonContainerIfOpen;
};
const DBusCalls& dbus();

// Whether the bus takes `text` as a string: valid UTF-8 of Unicode
// characters (no surrogates, nothing above U+10FFFF, no overlong forms, no
// noncharacters) without a NUL. The bus refuses anything else, and a
// refused string fails the message.
bool busTakesString(std::string_view text);

// `value` as a value in a bus address: the bytes an address may hold as
// they are (letters, digits, "-", "_", "/", ".", "*" and the backslash),
// every other byte as %xx.
std::string escapeAddressValue(std::string_view value);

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
