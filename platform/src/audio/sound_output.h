// The outputs behind PlaySoundW, run on the sound thread only.
//
// The window thread never calls these: PlaySoundW hands a request to the
// sound thread (sound.cpp), which plays it on the desktop's sound server
// through libpulse (PulseAudio, and PipeWire through its pulse server) where
// there is one, and on ALSA's "default" PCM where there is none. Nothing
// here may hold up the caller for long; a call that can block (an ALSA
// plugin waiting for a hung server) only holds up the sound thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wave.h"

// After an output failed to open, it is tried again on a later sound, but
// not before this much time has passed since the last try.
constexpr std::int64_t soundRetryIntervalNs = 1000000000;

// A sound handed over when the server was not ready to take it (still
// connecting, or making its stream) plays once the server is ready, unless
// it has grown older than this: a late bounce is worse than none.
constexpr std::int64_t soundStaleAfterNs = 500000000;

struct SoundRequest {
  WaveSound wave;               // frames == 0: stop
  std::int64_t requestedNs = 0;  // when PlaySoundW was called
};

// ALSA's "default" PCM, opened on the first sound it plays.

// Cuts off the sound playing and starts this one, without waiting. False
// when there is no device to play it on (nothing is played then).
bool alsaPlay(const WaveSound& wave);
void alsaStop();
// Closes the PCM (a device that buffers, such as a file, writes out what it
// holds) and forgets a failure to open it.
void alsaClose();

// The desktop's sound server through libpulse, loaded at run time, and only
// where a server may be reached.

enum class ServerLoad {
  Loaded,  // libpulse is loaded and the sound thread's main loop made
  NotNow,  // no server can be reached now: every server PULSE_SERVER names is
           // a socket of this machine, and none is there (a later sound looks again)
  Never,   // libpulse is missing or unusable, or the runtime folder is no
           // private folder: ALSA alone
};

// Whether a PULSE_SERVER value names servers, each a socket of this machine
// ("unix:PATH" or "/PATH", also behind a "{machine}" prefix), none of which
// `isThere`: then no connection can succeed, and libpulse need not be loaded
// to find that out. False for an empty list, or where any entry may be
// reached (a host, "tcp:...", a socket that is there).
bool namesOnlyAbsentSockets(std::string_view servers, bool (*isThere)(const std::string& path));

enum class ServerPlay {
  Played,    // playing, or skipped because the server does not answer
  Waiting,   // the server is connecting or making the stream: it plays when ready
  NoServer,  // no server (now): play it elsewhere
};

// Loads libpulse and makes the sound thread's main loop, unless no server
// can be reached now (the sound thread then uses ALSA, and calls this again
// on a later sound) or libpulse is missing or lacks an entry point (ALSA
// alone, for good).
ServerLoad serverLoad();
// Runs the main loop until serverQuit: wakeFd readable calls onWake, on this
// thread; the server's socket and timers are served in the same wait.
// False when the loop failed instead (the thread then goes on with ALSA).
bool serverRun(int wakeFd, void (*onWake)());
void serverQuit();
ServerPlay serverPlay(const SoundRequest& request);
void serverStop();
// Disconnects from the server and forgets when it was last tried.
void serverClose();
