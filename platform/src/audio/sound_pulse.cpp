// The desktop's sound server through libpulse, on the sound thread.
//
// libpulse is loaded at run time, so the program starts (and plays on ALSA)
// where it is missing; PulseAudio and PipeWire's pulse server both serve it.
// The sound thread runs libpulse's plain main loop itself, with the thread's
// wake-up descriptor in the same wait, so one thread serves requests, the
// server's socket and the timers below, and every call to the server is
// asynchronous: nothing here waits for an answer.
//
// One stream for the session, in the sound's own format (the server
// converts), named for the program with the role "game", so that mixers,
// docks and phone policies know what it is. Between sounds the stream is
// corked, so an idle game keeps no server, sink or graph running. A sound
// cuts the one playing: flush, write the sound, and (once the server has
// answered the flush, a local round trip) uncork. A server that does not
// answer a flush by the next sound is taken to be hung or busy: that sound
// is skipped instead of queueing up behind it, and a sound that the server
// answers only when it is stale stays corked. When the connection is lost,
// the next sound after soundRetryIntervalNs connects again.
#include <poll.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "posix/clock.h"
#include "posix/private_folder.h"
#include "posix/program_path.h"
#include "posix/system_library.h"
#include "sound_output.h"

namespace {

// The server's period asked for (the least it takes from the stream at a
// time, which PipeWire's pulse server makes the stream's latency): at least
// 1024 frames at 48 kHz, the period PipeWire runs its graph at by default,
// so the game neither makes the graph wake more often nor plays late. A
// bounce is then heard within a frame of the picture at 25 frames a
// second. The target buffer is a few periods.
constexpr std::uint64_t periodFramesAt48k = 1024;
constexpr std::uint32_t targetPeriods = 4;
// A connection that is not ready by then is given up (a hung server
// accepts the connection and never answers).
constexpr std::int64_t connectTimeoutNs = 3000000000;
// How long after a sound's last frame is due the stream is corked: more
// than the server's buffer, so the sound's end is never cut.
constexpr std::int64_t corkDelayNs = 300000000;

// The entry points of libpulse that are used.
struct PulseLibrary {
  decltype(&pa_mainloop_new) mainloopNew;
  decltype(&pa_mainloop_get_api) mainloopGetApi;
  decltype(&pa_mainloop_prepare) mainloopPrepare;
  decltype(&pa_mainloop_poll) mainloopPoll;
  decltype(&pa_mainloop_dispatch) mainloopDispatch;
  decltype(&pa_proplist_new) proplistNew;
  decltype(&pa_proplist_sets) proplistSets;
  decltype(&pa_proplist_free) proplistFree;
  decltype(&pa_context_new_with_proplist) contextNew;
  decltype(&pa_context_set_state_callback) contextSetStateCallback;
  decltype(&pa_context_connect) contextConnect;
  decltype(&pa_context_get_state) contextGetState;
  decltype(&pa_context_disconnect) contextDisconnect;
  decltype(&pa_context_unref) contextUnref;
  decltype(&pa_stream_new_with_proplist) streamNew;
  decltype(&pa_stream_set_state_callback) streamSetStateCallback;
  decltype(&pa_stream_connect_playback) streamConnectPlayback;
  decltype(&pa_stream_get_state) streamGetState;
  decltype(&pa_stream_write) streamWrite;
  decltype(&pa_stream_flush) streamFlush;
  decltype(&pa_stream_cork) streamCork;
  decltype(&pa_stream_disconnect) streamDisconnect;
  decltype(&pa_stream_unref) streamUnref;
  decltype(&pa_operation_get_state) operationGetState;
  decltype(&pa_operation_unref) operationUnref;
};

enum class Connection { None, Connecting, Ready };

// The format a stream was made for.
struct StreamFormat {
  pa_sample_format_t format = PA_SAMPLE_INVALID;
  std::uint8_t channels = 0;
  std::uint32_t rate = 0;
  bool operator==(const StreamFormat&) const = default;
};

struct Server {
  PulseLibrary pa{};
  pa_mainloop* loop = nullptr;
  bool quit = false;

  pa_context* context = nullptr;
  Connection connection = Connection::None;
  std::int64_t connectStartedNs = 0;
  bool tried = false;
  std::int64_t lastTryNs = 0;

  pa_stream* stream = nullptr;
  StreamFormat streamFormat;
  bool streamReady = false;
  std::int64_t streamFailedNs = 0;
  bool streamFailed = false;
  bool corked = true;
  std::int64_t corkAtNs = 0;  // 0: no cork due
  // The last flush sent for a sound, which one, and when that sound was asked for.
  pa_operation* flush = nullptr;
  std::uintptr_t flushSerial = 0;
  std::int64_t flushedForNs = 0;

  // A sound waiting for the connection or the stream.
  bool hasPending = false;
  SoundRequest pending;

  std::string name;  // the program's file name: its name and icon name
};

Server server;

StreamFormat formatOf(const WaveSound& wave) {
  return {wave.bitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, static_cast<std::uint8_t>(wave.channels),
          wave.samplesPerSec};
}

// The properties that name the program's sound to the server.
pa_proplist* programProperties(bool forStream) {
  pa_proplist* props = server.pa.proplistNew();
  if (!server.name.empty()) {
    server.pa.proplistSets(props, PA_PROP_APPLICATION_NAME, server.name.c_str());
    server.pa.proplistSets(props, PA_PROP_APPLICATION_ICON_NAME, server.name.c_str());
    if (forStream) server.pa.proplistSets(props, PA_PROP_MEDIA_NAME, server.name.c_str());
  }
  if (forStream) server.pa.proplistSets(props, PA_PROP_MEDIA_ROLE, "game");
  return props;
}

void forgetFlush() {
  if (server.flush) server.pa.operationUnref(server.flush);
  server.flush = nullptr;
}

void dropStream() {
  forgetFlush();
  if (server.stream) {
    server.pa.streamSetStateCallback(server.stream, nullptr, nullptr);
    server.pa.streamDisconnect(server.stream);
    server.pa.streamUnref(server.stream);
  }
  server.stream = nullptr;
  server.streamReady = false;
  server.corked = true;
  server.corkAtNs = 0;
}

void dropContext() {
  dropStream();
  if (server.context) {
    server.pa.contextSetStateCallback(server.context, nullptr, nullptr);
    server.pa.contextDisconnect(server.context);
    server.pa.contextUnref(server.context);
  }
  server.context = nullptr;
  server.connection = Connection::None;
  server.streamFailed = false;
}

bool fresh(const SoundRequest& request) { return monotonicNs() - request.requestedNs <= soundStaleAfterNs; }

void setCorked(bool corked) {
  if (!server.stream || server.corked == corked) return;
  if (pa_operation* op = server.pa.streamCork(server.stream, corked ? 1 : 0, nullptr, nullptr))
    server.pa.operationUnref(op);
  server.corked = corked;
}

// The server has answered the flush made for a sound: start it, unless it
// has gone stale meanwhile (the server was stopped or busy).
void flushAnswered(pa_stream*, int, void* serial) {
  if (reinterpret_cast<std::uintptr_t>(serial) != server.flushSerial) return;
  forgetFlush();
  const bool stale = monotonicNs() - server.flushedForNs > soundStaleAfterNs;
  setCorked(stale);
}

// Cuts off what the stream plays and starts the sound.
void playOnStream(const SoundRequest& request) {
  if (server.flush && server.pa.operationGetState(server.flush) == PA_OPERATION_RUNNING) {
    // The server has not answered the last sound's flush: it is hung or
    // busy. Skip this sound rather than queue it behind the last one.
    return;
  }
  forgetFlush();
  ++server.flushSerial;
  server.flush = server.pa.streamFlush(server.stream, flushAnswered, reinterpret_cast<void*>(server.flushSerial));
  server.flushedForNs = request.requestedNs;
  const WaveSound& wave = request.wave;
  const std::size_t bytes = static_cast<std::size_t>(wave.frames) * wave.blockAlign;
  if (server.pa.streamWrite(server.stream, wave.samples, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    dropStream();
    return;
  }
  const std::int64_t lengthNs = static_cast<std::int64_t>(wave.frames) * 1000000000 / wave.samplesPerSec;
  server.corkAtNs = monotonicNs() + lengthNs + corkDelayNs;
  // A stream that plays already plays the sound right after the flush; a
  // corked one is uncorked by the flush's answer, or now where no answer
  // can come (the flush could not be sent).
  if (!server.flush) setCorked(false);
}

void streamStateChanged(pa_stream* stream, void*) {
  if (stream != server.stream) return;
  switch (server.pa.streamGetState(stream)) {
    case PA_STREAM_READY:
      server.streamReady = true;
      if (server.hasPending) {
        server.hasPending = false;
        if (fresh(server.pending)) playOnStream(server.pending);
      }
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      // The server refused the stream (or lost it): not again before the
      // retry interval, and silence meanwhile.
      dropStream();
      server.hasPending = false;
      server.streamFailed = true;
      server.streamFailedNs = monotonicNs();
      break;
    default:
      break;
  }
}

// Makes the session's stream for the format; it starts corked.
bool makeStream(const StreamFormat& format, std::uint16_t blockAlign) {
  dropStream();
  const pa_sample_spec sampleFormat{format.format, format.rate, format.channels};
  pa_proplist* props = programProperties(true);
  server.stream = server.pa.streamNew(server.context, server.name.empty() ? "sound" : server.name.c_str(),
                                      &sampleFormat, nullptr, props);
  server.pa.proplistFree(props);
  if (!server.stream) return false;
  server.streamFormat = format;
  const auto periodFrames = static_cast<std::uint32_t>((periodFramesAt48k * format.rate + 47999) / 48000);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  attr.tlength = periodFrames * targetPeriods * blockAlign;
  // Playback starts with the first frame: a sound shorter than the target
  // buffer plays all the same.
  attr.prebuf = blockAlign;
  attr.minreq = periodFrames * blockAlign;
  attr.fragsize = static_cast<std::uint32_t>(-1);
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
  // NOTE: the state callback is set once the connect call has returned, so
  // that a failure inside it cannot free the stream under libpulse's feet.
  if (server.pa.streamConnectPlayback(server.stream, nullptr, &attr, flags, nullptr, nullptr) < 0 ||
      !PA_STREAM_IS_GOOD(server.pa.streamGetState(server.stream))) {
    dropStream();
    return false;
  }
  server.pa.streamSetStateCallback(server.stream, streamStateChanged, nullptr);
  server.corked = true;
  return true;
}

// A sound for the ready connection: on the stream, or once the stream for
// its format is ready.
void playOnServer(const SoundRequest& request) {
  const StreamFormat format = formatOf(request.wave);
  if (server.stream && server.streamFormat == format) {
    if (server.streamReady) {
      playOnStream(request);
    } else {
      server.pending = request;
      server.hasPending = true;
    }
    return;
  }
  if (server.streamFailed && monotonicNs() - server.streamFailedNs < soundRetryIntervalNs) return;
  server.streamFailed = false;
  if (makeStream(format, request.wave.blockAlign)) {
    server.pending = request;
    server.hasPending = true;
  }
}

void contextStateChanged(pa_context* context, void*) {
  if (context != server.context) return;
  switch (server.pa.contextGetState(context)) {
    case PA_CONTEXT_READY:
      server.connection = Connection::Ready;
      if (server.hasPending) {
        server.hasPending = false;
        if (fresh(server.pending)) playOnServer(server.pending);
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
      // No server, or it went away. A sound that waited for the connection
      // goes to ALSA; after a loss the next sound connects again.
      const bool wasConnecting = server.connection == Connection::Connecting;
      const bool hadPending = server.hasPending;
      const SoundRequest pending = server.pending;
      server.hasPending = false;
      dropContext();
      server.lastTryNs = monotonicNs();
      if (wasConnecting && hadPending && fresh(pending)) alsaPlay(pending.wave);
      break;
    }
    default:
      break;
  }
}

// Starts connecting to the server; false when that fails at once.
bool connect() {
  server.tried = true;
  server.lastTryNs = monotonicNs();
  pa_proplist* props = programProperties(false);
  pa_mainloop_api* api = server.pa.mainloopGetApi(server.loop);
  server.context = server.pa.contextNew(api, server.name.empty() ? nullptr : server.name.c_str(), props);
  server.pa.proplistFree(props);
  if (!server.context) return false;
  // NOTE: the game never starts a sound server of its own (autospawn); the
  // desktop runs one or it does not. The state callback is set once the
  // connect call has returned (a missing server fails inside it).
  if (server.pa.contextConnect(server.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      !PA_CONTEXT_IS_GOOD(server.pa.contextGetState(server.context))) {
    dropContext();
    return false;
  }
  server.pa.contextSetStateCallback(server.context, contextStateChanged, nullptr);
  server.connection = Connection::Connecting;
  server.connectStartedNs = monotonicNs();
  return true;
}

// Deadlines of the loop: cork the stream after a sound, give up a
// connection that hangs. Returns the microseconds until the next one, -1 for none.
int runDeadlines() {
  const std::int64_t now = monotonicNs();
  if (server.connection == Connection::Connecting && now - server.connectStartedNs >= connectTimeoutNs) {
    server.hasPending = false;
    dropContext();
    server.lastTryNs = now;
  }
  if (server.corkAtNs != 0 && now >= server.corkAtNs) {
    server.corkAtNs = 0;
    setCorked(true);
  }
  std::int64_t next = -1;
  if (server.connection == Connection::Connecting) next = server.connectStartedNs + connectTimeoutNs - now;
  if (server.corkAtNs != 0) {
    const std::int64_t untilCork = server.corkAtNs - now;
    next = next < 0 ? untilCork : std::min(next, untilCork);
  }
  return next < 0 ? -1 : static_cast<int>(std::min<std::int64_t>(next / 1000 + 1, 60000000));
}

struct Wake {
  int fd;
  void (*onWake)();
};

void wakeReadable(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* userdata) {
  static_cast<Wake*>(userdata)->onWake();
}

}  // namespace

bool namesOnlyAbsentSockets(std::string_view servers, bool (*isThere)(const std::string& path)) {
  bool named = false;
  std::size_t at = 0;
  while (at < servers.size()) {
    const std::size_t start = servers.find_first_not_of(" \t\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(servers.find_first_of(" \t\n", start), servers.size());
    std::string_view entry = servers.substr(start, end - start);
    at = end;
    // "{machine id}" or "{host}" first: the entry counts only on that
    // machine; a socket that is not there cannot be reached from any.
    if (entry.starts_with('{')) {
      const std::size_t close = entry.find('}');
      if (close == std::string_view::npos) return false;
      entry.remove_prefix(close + 1);
    }
    if (entry.starts_with("unix:")) entry.remove_prefix(5);
    if (!entry.starts_with('/') || isThere(std::string(entry))) return false;
    named = true;
  }
  return named;
}

ServerLoad serverLoad() {
  if (server.loop) return ServerLoad::Loaded;
  // NOTE: libpulse finds the user's server through XDG_RUNTIME_DIR unless
  // PULSE_SERVER names one, and where that folder is not the user's own it
  // complains on standard error at every try, for the whole game. Such a
  // folder is not tried at all: the sound goes to ALSA.
  const char* named = std::getenv("PULSE_SERVER");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if ((!named || !*named) && runtime && *runtime && !runtimeFolderIsPrivate()) return ServerLoad::Never;
  // A sandbox without the desktop's sound server (Flatpak names its socket)
  // or a test's "no server": the library and the libraries it brings (the
  // bus, the sound file formats) would be loaded only to find that out.
  if (named && namesOnlyAbsentSockets(named, [](const std::string& path) { return access(path.c_str(), F_OK) == 0; }))
    return ServerLoad::NotNow;
  PulseLibrary& pa = server.pa;
#define PA_CALL(member, function) libraryCall<decltype(&function)>(#function, pa.member)
  void* library = loadSystemLibrary("libpulse.so.0", {
                                                         PA_CALL(mainloopNew, pa_mainloop_new),
                                                         PA_CALL(mainloopGetApi, pa_mainloop_get_api),
                                                         PA_CALL(mainloopPrepare, pa_mainloop_prepare),
                                                         PA_CALL(mainloopPoll, pa_mainloop_poll),
                                                         PA_CALL(mainloopDispatch, pa_mainloop_dispatch),
                                                         PA_CALL(proplistNew, pa_proplist_new),
                                                         PA_CALL(proplistSets, pa_proplist_sets),
                                                         PA_CALL(proplistFree, pa_proplist_free),
                                                         PA_CALL(contextNew, pa_context_new_with_proplist),
                                                         PA_CALL(contextSetStateCallback, pa_context_set_state_callback),
                                                         PA_CALL(contextConnect, pa_context_connect),
                                                         PA_CALL(contextGetState, pa_context_get_state),
                                                         PA_CALL(contextDisconnect, pa_context_disconnect),
                                                         PA_CALL(contextUnref, pa_context_unref),
                                                         PA_CALL(streamNew, pa_stream_new_with_proplist),
                                                         PA_CALL(streamSetStateCallback, pa_stream_set_state_callback),
                                                         PA_CALL(streamConnectPlayback, pa_stream_connect_playback),
                                                         PA_CALL(streamGetState, pa_stream_get_state),
                                                         PA_CALL(streamWrite, pa_stream_write),
                                                         PA_CALL(streamFlush, pa_stream_flush),
                                                         PA_CALL(streamCork, pa_stream_cork),
                                                         PA_CALL(streamDisconnect, pa_stream_disconnect),
                                                         PA_CALL(streamUnref, pa_stream_unref),
                                                         PA_CALL(operationGetState, pa_operation_get_state),
                                                         PA_CALL(operationUnref, pa_operation_unref),
                                                     });
#undef PA_CALL
  if (!library) return ServerLoad::Never;
  // NOTE: libpulse stays loaded for the life of the process: it keeps
  // process-wide state (its log and the X11 and D-Bus libraries it pulls in).
  server.loop = pa.mainloopNew();
  if (!server.loop) return ServerLoad::Never;
  server.name = programName();
  return ServerLoad::Loaded;
}

bool serverRun(int wakeFd, void (*onWake)()) {
  pa_mainloop_api* api = server.pa.mainloopGetApi(server.loop);
  Wake wake{wakeFd, onWake};
  pa_io_event* wakeEvent = api->io_new(api, wakeFd, PA_IO_EVENT_INPUT, wakeReadable, &wake);
  server.quit = false;
  while (!server.quit) {
    const int timeoutUs = runDeadlines();
    if (server.pa.mainloopPrepare(server.loop, timeoutUs) < 0 || server.pa.mainloopPoll(server.loop) < 0 ||
        server.pa.mainloopDispatch(server.loop) < 0) {
      // The loop itself failed: the sound thread goes on without the server.
      dropContext();
      break;
    }
  }
  api->io_free(wakeEvent);
  return server.quit;
}

void serverQuit() { server.quit = true; }

ServerPlay serverPlay(const SoundRequest& request) {
  switch (server.connection) {
    case Connection::Ready:
      playOnServer(request);
      return ServerPlay::Played;
    case Connection::Connecting:
      server.pending = request;
      server.hasPending = true;
      return ServerPlay::Waiting;
    case Connection::None:
      break;
  }
  if (server.tried && monotonicNs() - server.lastTryNs < soundRetryIntervalNs) return ServerPlay::NoServer;
  if (!connect()) return ServerPlay::NoServer;
  server.pending = request;
  server.hasPending = true;
  return ServerPlay::Waiting;
}

void serverStop() {
  server.hasPending = false;
  if (!server.stream || !server.streamReady) return;
  // The answer to a flush still out must not start the stream again.
  forgetFlush();
  ++server.flushSerial;
  if (pa_operation* op = server.pa.streamFlush(server.stream, nullptr, nullptr)) server.pa.operationUnref(op);
  server.corkAtNs = 0;
  setCorked(true);
}

void serverClose() {
  server.hasPending = false;
  dropContext();
  server.tried = false;
  server.streamFailed = false;
}
