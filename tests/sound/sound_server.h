// Real sound servers for the sound tests and benchmarks, started from the
// installed packages in a private folder of their own, each with a null
// sink whose monitor can be recorded:
// - PulseAudio: `pulseaudio -n` with module-null-sink and a private native
//   socket (anonymous access);
// - PipeWire: pipewire, WirePlumber (which makes the null sink) and
//   pipewire-pulse, in a private XDG_RUNTIME_DIR, with a private session bus.
// Clients reach either through PULSE_SERVER (clientEnvironment()). The
// processes die with the object (and with the test process).
#pragma once

#include <string>
#include <vector>

#include "harness/harness.h"

namespace sound_server {

enum class Kind { PulseAudio, PipeWire };

// "PulseAudio", "PipeWire".
const char* kindName(Kind kind);

// The rate recordings are made at: signed 16-bit, mono.
constexpr int recordRate = 44100;

class SoundServer {
 public:
  explicit SoundServer(Kind kind) : kind_(kind) {}
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Starts the server and waits until it plays to its null sink. Empty when
  // it runs; otherwise why it cannot run here (a program missing, or it did
  // not come up), for GTEST_SKIP.
  std::string start();

  // The process that clients talk to: pulseaudio, or pipewire-pulse.
  harness::Process& protocolServer() { return kind_ == Kind::PulseAudio ? pulse_ : pipewirePulse_; }
  // SIGSTOP and SIGCONT of that process.
  bool pause() { return protocolServer().signal(SIGSTOP); }
  bool resume() { return protocolServer().signal(SIGCONT); }
  // Kills it (SIGKILL) and reaps it; for PipeWire the graph and WirePlumber
  // go on, as when pipewire-pulse alone crashes.
  void kill();
  // Starts it again after kill(), on the same socket; empty when it runs.
  std::string restart();

  // PULSE_SERVER for its clients.
  harness::Environment clientEnvironment() const;
  // pactl with the arguments, as a client of this server: its output, or
  // "" when it failed.
  std::string pactl(const std::vector<std::string>& args) const;
  // PipeWire only: what pw-dump says of the graph (JSON), "" on failure.
  std::string pwDump() const;
  // PipeWire only: the node.latency (seconds) a client program's stream
  // asks of the graph, found by its program file name; 0 when there is none.
  double nodeLatency(const std::string& binary) const;
  // The variables a client that speaks PipeWire's own protocol needs.
  harness::Environment pipewireClientEnvironment() const { return {{"XDG_RUNTIME_DIR", dir_.file("run")}}; }
  // Starts recording the default sink's monitor into `path` (raw, 16-bit,
  // mono, recordRate) with parec.
  bool startRecording(harness::Process* parec, const std::string& path) const;

  // The server's processes that run now (not the session bus).
  std::vector<pid_t> processIds();
  const harness::TempDir& dir() const { return dir_; }
  Kind kind() const { return kind_; }

 private:
  std::string startProtocolServer();
  // Waits until pactl sees a sink; false after `timeout`.
  bool waitForSink(harness::Millis timeout) const;
  harness::Environment serverEnvironment() const;

  Kind kind_;
  harness::TempDir dir_;
  harness::Process pulse_;
  harness::Process bus_;
  harness::Process pipewire_;
  harness::Process wireplumber_;
  harness::Process pipewirePulse_;
  int restarts_ = 0;
};

// Whether a program is on PATH.
bool onPath(const std::string& program);

}  // namespace sound_server
