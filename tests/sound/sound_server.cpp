// Real sound servers in private folders (see sound_server.h).
#include "sound/sound_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sound_server {

using namespace std::chrono_literals;

// Runs a private PulseAudio or PipeWire server as child processes whose sockets, logs and tool
// output sit in one temporary folder. start() checks the programs, brings up the PipeWire helpers
// in the order they depend on each other, then hands over to startProtocolServer(), which
// restart() also uses and which returns only once a sink is listed or the wait has failed. Both
// report success as an empty string and failure as its reason. The queries and the recorder run
// ordinary client tools against the private sockets, so they need a server that is up.
const char* kindName(Kind kind) { return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire"; }

// Tries each PATH folder in turn with access(). Empty entries are skipped, so "/a::/b" looks in /a
// and /b and not in the current folder. Without PATH the two usual system folders are searched.
bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

namespace {

// Servers and clients must agree on this path. PulseAudio is told it through its socket= argument,
// while pipewire-pulse derives it from XDG_RUNTIME_DIR, which serverEnvironment() sets to "run".
std::string socketPath(const harness::TempDir& dir, Kind kind) {
  return kind == Kind::PulseAudio ? dir.file("native") : dir.file("run/pulse/native");
}

}  // namespace

// A home, configuration and runtime folders of its own; no session bus (so
// nothing is autolaunched) and no display, so it reads and publishes nothing
// of the test's session.
harness::Environment SoundServer::serverEnvironment() const {
  // Only PipeWire gets the address of a real bus, the one start() has dbus-daemon listen on.
  // PulseAudio gets an address where nothing listens: leaving the variable unset could let a
  // library autolaunch a bus.
  return {
      {"HOME", dir_.path()},
      {"XDG_RUNTIME_DIR", dir_.file("run")},
      {"XDG_CONFIG_HOME", dir_.file("config")},
      {"XDG_STATE_HOME", dir_.file("state")},
      {"XDG_DATA_HOME", dir_.file("data")},
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir_.file(kind_ == Kind::PipeWire ? "bus" : "no-bus")},
  };
}

harness::Environment SoundServer::clientEnvironment() const {
  return {{"PULSE_SERVER", "unix:" + socketPath(dir_, kind_)}};
}

// Each call runs a new pactl for up to 5 seconds. The calls share one output file, so they must
// not overlap. A successful call that prints nothing also gives "", which the waiting code here
// reads as "not there yet".
std::string SoundServer::pactl(const std::vector<std::string>& args) const {
  harness::ProcessOptions options;
  options.path = "pactl";
  options.args = args;
  options.env = clientEnvironment();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.stdoutPath = dir_.file("pactl.out");
  harness::Process process;
  if (!process.start(options)) return "";
  const harness::ExitStatus status = process.wait(5000ms);
  if (!status.exitedWith(0)) return "";
  return process.stdoutText();
}

// A pactl that cannot connect and one that lists no sinks both count as not ready, so one poll
// covers the server's start and the sink's creation.
bool SoundServer::waitForSink(harness::Millis timeout) const {
  return harness::waitUntil([&] { return !pactl({"list", "short", "sinks"}).empty(); }, timeout, 50ms);
}

std::string SoundServer::start() {
  const std::vector<std::string> programs =
      kind_ == Kind::PulseAudio ? std::vector<std::string>{"pulseaudio", "pactl", "parec"}
                                : std::vector<std::string>{"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse",
                                                           "pactl", "parec"};
  // All programs are looked up before anything is started, so a missing one leaves no processes
  // behind.
  for (const std::string& program : programs)
    if (!onPath(program)) return program + " is not installed (scripts/setup installs it)";
  if (!dir_.valid()) return "no temporary folder";
  // The runtime folder holds the sockets and has to exist before a server puts one there; 0700
  // keeps it to this user, as XDG_RUNTIME_DIR requires.
  mkdir(dir_.file("run").c_str(), 0700);
  if (kind_ == Kind::PipeWire) {
    harness::ProcessOptions options;
    options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"};
    // WirePlumber links streams to the sink only with a session bus.
    options.path = "dbus-daemon";
    options.args = {"--session", "--nofork", "--nopidfile", "--address=unix:path=" + dir_.file("bus")};
    options.stderrPath = dir_.file("dbus.log");
    if (!bus_.start(options)) return "dbus-daemon did not start";
    const std::string busSocket = dir_.file("bus");
    // The daemon makes the socket file when it starts to listen, so its presence shows that the
    // programs started next can connect.
    if (!harness::waitUntil([&] { return access(busSocket.c_str(), F_OK) == 0; }, 10000ms))
      return "dbus-daemon did not come up";
    // The same options serve the next two processes. Without the clearing, pipewire would be given
    // dbus-daemon's arguments; the environment set here points both at the private bus and runtime
    // folder.
    options.args.clear();
    options.env = serverEnvironment();
    options.path = "pipewire";
    options.stderrPath = dir_.file("pipewire.log");
    if (!pipewire_.start(options)) return "pipewire did not start";
    // WirePlumber connects once the graph's socket is there.
    const std::string graphSocket = dir_.file("run/pipewire-0");
    harness::waitUntil([&] { return access(graphSocket.c_str(), F_OK) == 0; }, 10000ms);
    options.path = "wireplumber";
    options.stderrPath = dir_.file("wireplumber.log");
    if (!wireplumber_.start(options)) return "wireplumber did not start";
  }
  return startProtocolServer();
}

// For PipeWire, the bus, the graph and WirePlumber must already be running, since this starts only
// the process that clients talk to.
std::string SoundServer::startProtocolServer() {
  harness::ProcessOptions options;
  options.env = serverEnvironment();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER"};
  // Each run has a log of its own: server-0.log for start(), server-1.log after the first restart.
  // The failure text below therefore quotes only the run that failed.
  const std::string log = dir_.file("server-" + std::to_string(restarts_) + ".log");
  options.stderrPath = log;
  harness::Process& process = protocolServer();
  if (kind_ == Kind::PulseAudio) {
    options.path = "pulseaudio";
    // With -n no default script is loaded, so the modules named here are the only ones asked for.
    // Staying in the foreground keeps the server the direct child that kill() and pause() act on,
    // and an idle time of -1 stops it from exiting between clients. Anonymous access spares
    // clients a shared cookie.
    options.args = {"-n",
                    "--daemonize=no",
                    "--exit-idle-time=-1",
                    "--use-pid-file=no",
                    "--log-target=stderr",
                    // NOTE: without rewinds: a sink that rewinds what it has
                    // rendered ahead (to start a new stream at once) takes that
                    // stretch out of its monitor's recording, sounds and all.
                    "-L",
                    "module-null-sink norewinds=1",
                    "-L",
                    "module-native-protocol-unix auth-anonymous=1 socket=" + socketPath(dir_, kind_)};
  } else {
    options.path = "pipewire-pulse";
  }
  if (!process.start(options)) return options.path + " did not start";
  if (!waitForSink(15000ms)) {
    const std::string why = options.path + " did not come up with a sink: " + harness::readTextFile(log);
    // A server without a sink is of no use to the caller, so it is not left running.
    process.kill();
    return why;
  }
  return "";
}

void SoundServer::kill() { protocolServer().kill(); }

std::vector<pid_t> SoundServer::processIds() {
  std::vector<pid_t> pids;
  // Processes that this kind of server does not use were never started and drop out here, so
  // PulseAudio gives at most one id and PipeWire at most three.
  for (harness::Process* p : {&pulse_, &pipewire_, &wireplumber_, &pipewirePulse_})
    if (p->running()) pids.push_back(p->pid());
  return pids;
}

std::string SoundServer::restart() {
  // Counted before the start, so that the new run does not take the previous log's name.
  ++restarts_;
  return startProtocolServer();
}

std::string SoundServer::pwDump() const {
  harness::ProcessOptions options;
  options.path = "pw-dump";
  // pw-dump speaks PipeWire's own protocol and finds the graph through the runtime folder, not
  // through PULSE_SERVER.
  options.env = pipewireClientEnvironment();
  options.stdoutPath = dir_.file("pw-dump.json");
  harness::Process process;
  if (!process.start(options)) return "";
  if (!process.wait(5000ms).exitedWith(0)) return "";
  return process.stdoutText();
}

double SoundServer::nodeLatency(const std::string& binary) const {
  // pw-dump lists one object after another, each opening with its "id";
  // the stream's object names the program and holds its "node.latency".
  const std::string dump = pwDump();
  const std::string idKey = "\"id\":";
  const std::string latencyKey = "\"node.latency\": \"";
  for (std::size_t at = dump.find(idKey); at != std::string::npos;) {
    const std::size_t next = dump.find(idKey, at + idKey.size());
    const std::string object = dump.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // Moved on before the checks, so that continue goes to the next object; npos after the last
    // one ends the loop.
    at = next;
    const std::size_t latency = object.find(latencyKey);
    if (latency == std::string::npos || object.find(binary) == std::string::npos) continue;
    unsigned long frames = 0;
    unsigned long rate = 0;
    // The value is a fraction of frames over rate: "256/48000" gives about 0.0053 seconds. A zero
    // rate or unreadable text is passed over and the search goes on.
    if (std::sscanf(object.c_str() + latency + latencyKey.size(), "%lu/%lu", &frames, &rate) == 2 && rate > 0)
      return static_cast<double>(frames) / static_cast<double>(rate);
  }
  return 0;
}

// The caller owns parec and has to stop it, also after false, because it may have started without
// being listed in time.
bool SoundServer::startRecording(harness::Process* parec, const std::string& path) const {
  // The one sink, by name: pipewire-pulse has no default sink to name until
  // a session manager has chosen one. Lines: index, name, driver, ...
  std::istringstream sinks(pactl({"list", "short", "sinks"}));
  std::string index;
  std::string sink;
  if (!(sinks >> index >> sink)) return false;
  harness::ProcessOptions options;
  options.path = "parec";
  // The format, channel count and rate must match what the readers of the raw file assume, since
  // --raw writes no header. A sink's monitor source bears the sink's name with ".monitor" added.
  options.args = {"--raw", "--format=s16le", "--channels=1", "--rate=" + std::to_string(recordRate),
                  "--latency-msec=20", "--device=" + sink + ".monitor"};
  options.env = clientEnvironment();
  options.unsetEnv = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.stdoutPath = path;
  options.stderrPath = path + ".log";
  if (!parec->start(options)) return false;
  // Recording has begun once the server lists it.
  return harness::waitUntil([&] { return !pactl({"list", "short", "source-outputs"}).empty(); }, 5000ms, 20ms);
}

}  // namespace sound_server
