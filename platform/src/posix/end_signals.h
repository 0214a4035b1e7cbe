// The session's ways of ending the program by signal: SIGTERM (logout, a
// service manager's stop), SIGINT (Ctrl+C, a script's job) and SIGHUP (the
// terminal or session gone) ask the program to close, as a close request
// from the desktop does; and SIGPIPE, which would end the program when a
// message goes to a pipe nobody reads, is ignored.
//
// The handler only notes the signal and makes a descriptor readable; the
// waits of the message loop watch that descriptor, so a program blocked in
// a wait wakes at once, and the loop turns the request into its close.
#pragma once

#include <poll.h>

// Takes over SIGTERM, SIGINT and SIGHUP whatever the program inherited
// (ignored or blocked: a script's background job starts with SIGINT
// ignored), and ignores SIGPIPE. Once, before any thread starts.
void watchEndSignals();

// For a wait's poll(): the entry to add (its descriptor is -1, which poll
// skips, until watchEndSignals ran), and, after the poll, the same entry
// handed back: it empties the descriptor when the signal woke the wait, so
// the next wait blocks again. The request itself stays until taken.
pollfd endSignalPollEntry();
void endSignalPolled(const pollfd& entry);

// Whether an ending signal has arrived and not been taken yet; taking it
// clears it, so a second signal asks again.
bool endSignalPending();
bool takeEndSignal();
