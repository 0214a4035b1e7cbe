// sound_servers: what the game's sound costs and whether it holds up a
// frame, with each kind of sound output, measured on the real game.
//
//   build/bin/sound_servers [--seconds S] [--rounds N] [--game PATH]...
//
// --game (any number of times) measures other builds of the game beside
// this one's, each in every setup, e.g. an older build for a comparison.
//
// Each setup runs the game on a private Xvfb (480 x 640) for S seconds of
// play (default 30), N rounds (default 3; figures are medians of the rounds):
//   silent        no sound server and no ALSA device: the game's cost without sound
//   alsa-null     no server; ALSA's null device takes the sound
//   pulseaudio    a private PulseAudio with a null sink
//   pipewire      a private PipeWire with WirePlumber and pipewire-pulse
//                 (in both, ALSA's default device is the pulse plugin, as on
//                 a desktop, where libasound2-plugins provides it)
//   pipewire-alsa the same PipeWire reached through its ALSA plugin (no pulse
//                 server for the game), where the plugin is found: the file
//                 libasound_module_pcm_pipewire.so in KWOMP_PIPEWIRE_ALSA_PLUGIN
//                 or /var/cache/kwomp/pipewire-alsa (scripts/setup puts it there)
// Figures per setup:
//   bounces       sounds the game asked for in the window (preloaded hand-over log)
//   bounce gap    median / max ms between the present before a bounce and the
//                 present of the bounce's frame (the frame timer's 40 ms when
//                 nothing holds the frame up)
//   other gap     median / max ms of the other frames (a lost game's 1 s wait
//                 shows in the max)
//   game CPU      seconds on a CPU per second of all the game's threads (schedstat)
//   game wk/s     voluntary context switches per second of all its threads
//   sound CPU, sound wk/s   the same for the sound's threads: every thread
//                 but the main one and the GL driver's (llvmpipe-N), that is
//                 the sound thread and any thread a sound library starts
//   server CPU, server wk/s   the same for the server's processes while the
//                 game plays, and (idle) over 5 s before the game starts
// The game's own figures are dominated by the GL driver's threads and vary
// more from run to run than the sound costs; the sound's threads and the
// server are measured apart for that reason.
#include <dirent.h>
#include <unistd.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.h"
#include "sound/sound_server.h"

namespace {

using namespace std::chrono_literals;

struct Usage {
  double cpuSeconds = 0;
  long wakeups = 0;
  long soundWakeups = 0;
  double soundCpu = 0;
};

// Seconds a thread has run, from /proc/PID/task/TID/schedstat (nanoseconds,
// where /proc/PID/stat counts only in clock ticks).
double threadCpu(const std::string& task) {
  std::ifstream in(task + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e9;
}

// CPU time and voluntary context switches of every thread of the process,
// and of the sound's threads: every thread but the main one and the GL
// driver's (llvmpipe-N): the sound thread and any a sound library starts from it.
void addThreads(pid_t pid, Usage* u) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    std::ifstream status(task + "/status");
    std::string name;
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(line.find_first_not_of(" \t", 5));
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) switches = std::stol(line.substr(24));
    }
    const double cpu = threadCpu(task);
    u->wakeups += switches;
    u->cpuSeconds += cpu;
    if (std::to_string(pid) != entry->d_name && name.rfind("llvmpipe", 0) != 0) {
      u->soundWakeups += switches;
      u->soundCpu += cpu;
    }
  }
  closedir(dir);
}

Usage usageOf(const std::vector<pid_t>& pids) {
  Usage u;
  for (pid_t pid : pids) {
    addThreads(pid, &u);
  }
  return u;
}

struct Figures {
  std::size_t bounces = 0;
  double bounceGapMedian = 0, bounceGapMax = 0, otherGapMedian = 0, otherGapMax = 0;
  double gameCpu = 0, gameWakeups = 0, soundCpu = 0, soundWakeups = 0;
  double serverIdleCpu = 0, serverIdleWakeups = 0, serverCpu = 0, serverWakeups = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::vector<double> readTimes(const std::string& path) {
  std::vector<double> times;
  std::istringstream in(harness::readTextFile(path));
  for (double t; in >> t;) times.push_back(t);
  return times;
}

std::string pipewireAlsaPlugin() {
  const char* dir = std::getenv("KWOMP_PIPEWIRE_ALSA_PLUGIN");
  const std::string path =
      std::string(dir && *dir ? dir : "/var/cache/kwomp/pipewire-alsa") + "/libasound_module_pcm_pipewire.so";
  return access(path.c_str(), R_OK) == 0 ? path : "";
}

enum class Setup { Silent, AlsaNull, PulseAudio, PipeWire, PipeWireAlsa };
const char* setupName(Setup s) {
  switch (s) {
    case Setup::Silent: return "silent";
    case Setup::AlsaNull: return "alsa-null";
    case Setup::PulseAudio: return "pulseaudio";
    case Setup::PipeWire: return "pipewire";
    case Setup::PipeWireAlsa: return "pipewire-alsa";
  }
  return "";
}

// One round of one setup; nullopt when the setup cannot run here.
std::optional<Figures> measure(Setup setup, int seconds, const std::string& program) {
  std::unique_ptr<sound_server::SoundServer> server;
  if (setup == Setup::PulseAudio || setup == Setup::PipeWire || setup == Setup::PipeWireAlsa) {
    server = std::make_unique<sound_server::SoundServer>(setup == Setup::PulseAudio ? sound_server::Kind::PulseAudio
                                                                                     : sound_server::Kind::PipeWire);
    const std::string whyNot = server->start();
    if (!whyNot.empty()) {
      std::fprintf(stderr, "%s: %s\n", setupName(setup), whyNot.c_str());
      return std::nullopt;
    }
  }
  harness::TempDir dir;
  harness::XServer x;
  if (!x.start()) return std::nullopt;
  harness::GameOptions options;
  options.program = program;
  const std::string handovers = dir.file("handovers.log");
  options.env.push_back({"LD_PRELOAD", harness::swapRecorderPath() + ":" + harness::binDir() +
                                           "/libkwomp_handover_log.so"});
  options.env.push_back({"KWOMP_HANDOVER_LOG", handovers});
  const std::string alsaConfig = dir.file("alsa.conf");
  std::string alsa;
  if (setup == Setup::AlsaNull) alsa = "pcm.!default { type null }\n";
  if (setup == Setup::PipeWireAlsa) {
    const std::string plugin = pipewireAlsaPlugin();
    if (plugin.empty()) {
      std::fprintf(stderr, "pipewire-alsa: no PipeWire ALSA plugin (scripts/setup puts it in /var/cache/kwomp)\n");
      return std::nullopt;
    }
    alsa = "pcm_type.pipewire { lib \"" + plugin + "\" }\npcm.!default { type pipewire }\n";
    options.env.push_back({"XDG_RUNTIME_DIR", server->dir().file("run")});
  }
  if (setup == Setup::PulseAudio || setup == Setup::PipeWire) {
    for (const harness::EnvVar& var : server->clientEnvironment()) options.env.push_back(var);
    const std::string plugin = "/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so";
    if (access(plugin.c_str(), R_OK) == 0)
      alsa = "pcm_type.pulse { lib \"" + plugin + "\" }\npcm.!default { type pulse }\n";
  }
  // The server on its own first, with nobody playing.
  Figures f;
  if (server) {
    const std::vector<pid_t> pids = server->processIds();
    const Usage before = usageOf(pids);
    const double idleFrom = harness::monotonicSeconds();
    std::this_thread::sleep_for(5000ms);
    const Usage after = usageOf(pids);
    const double idle = harness::monotonicSeconds() - idleFrom;
    f.serverIdleCpu = (after.cpuSeconds - before.cpuSeconds) / idle;
    f.serverIdleWakeups = static_cast<double>(after.wakeups - before.wakeups) / idle;
  }
  harness::writeTextFile(alsaConfig, alsa);
  options.env.push_back({"ALSA_CONFIG_PATH", alsaConfig});
  harness::Game game = harness::startGame(x, options);
  if (!game.started() || !game.waitForSwaps(3, 30000ms)) return std::nullopt;
  harness::pressKey(x.display(), XK_Right);
  // The tilt sways the ball from side to side every second.
  std::this_thread::sleep_for(3000ms);

  const std::vector<pid_t> serverPids = server ? server->processIds() : std::vector<pid_t>{};
  const double from = harness::monotonicSeconds();
  const Usage gameBefore = usageOf({game.process.pid()});
  const Usage serverBefore = usageOf(serverPids);
  for (int s = 0; s < seconds; ++s) {
    game.setTilt(s % 2 == 0 ? 30 : -30);
    std::this_thread::sleep_for(1000ms);
  }
  const double to = harness::monotonicSeconds();
  const Usage gameAfter = usageOf({game.process.pid()});
  const Usage serverAfter = usageOf(serverPids);
  const double span = to - from;

  const std::vector<double> swaps = game.swaps();
  const std::vector<double> bounces = readTimes(handovers);
  std::vector<double> bounceGaps;
  std::vector<double> otherGaps;
  std::size_t b = 0;
  for (std::size_t i = 1; i < swaps.size(); ++i) {
    if (swaps[i - 1] < from || swaps[i] >= to) continue;
    bool bounced = false;
    while (b < bounces.size() && bounces[b] < swaps[i]) {
      bounced = bounced || bounces[b] >= swaps[i - 1];
      ++b;
    }
    (bounced ? bounceGaps : otherGaps).push_back((swaps[i] - swaps[i - 1]) * 1000);
  }
  f.bounces = bounceGaps.size();
  f.bounceGapMedian = median(bounceGaps);
  f.bounceGapMax = bounceGaps.empty() ? 0 : *std::max_element(bounceGaps.begin(), bounceGaps.end());
  f.otherGapMedian = median(otherGaps);
  f.otherGapMax = otherGaps.empty() ? 0 : *std::max_element(otherGaps.begin(), otherGaps.end());
  f.gameCpu = (gameAfter.cpuSeconds - gameBefore.cpuSeconds) / span;
  f.gameWakeups = static_cast<double>(gameAfter.wakeups - gameBefore.wakeups) / span;
  f.soundWakeups = static_cast<double>(gameAfter.soundWakeups - gameBefore.soundWakeups) / span;
  f.soundCpu = (gameAfter.soundCpu - gameBefore.soundCpu) / span;
  f.serverCpu = (serverAfter.cpuSeconds - serverBefore.cpuSeconds) / span;
  f.serverWakeups = static_cast<double>(serverAfter.wakeups - serverBefore.wakeups) / span;
  harness::pressKey(x.display(), XK_Return);
  game.process.wait(10000ms);
  return f;
}

Figures medianOf(const std::vector<Figures>& rounds) {
  const auto pick = [&](double Figures::*field) {
    std::vector<double> v;
    for (const Figures& f : rounds) v.push_back(f.*field);
    return median(v);
  };
  Figures m;
  std::vector<double> counts;
  for (const Figures& f : rounds) counts.push_back(static_cast<double>(f.bounces));
  m.bounces = static_cast<std::size_t>(median(counts));
  m.bounceGapMedian = pick(&Figures::bounceGapMedian);
  m.bounceGapMax = pick(&Figures::bounceGapMax);
  m.otherGapMedian = pick(&Figures::otherGapMedian);
  m.otherGapMax = pick(&Figures::otherGapMax);
  m.gameCpu = pick(&Figures::gameCpu);
  m.gameWakeups = pick(&Figures::gameWakeups);
  m.soundWakeups = pick(&Figures::soundWakeups);
  m.soundCpu = pick(&Figures::soundCpu);
  m.serverIdleCpu = pick(&Figures::serverIdleCpu);
  m.serverIdleWakeups = pick(&Figures::serverIdleWakeups);
  m.serverCpu = pick(&Figures::serverCpu);
  m.serverWakeups = pick(&Figures::serverWakeups);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 30;
  int rounds = 3;
  std::vector<std::string> programs = {harness::gameBinary()};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(5, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--game") == 0) programs.push_back(argv[i + 1]);
  }
  const Setup setups[] = {Setup::Silent, Setup::AlsaNull, Setup::PulseAudio, Setup::PipeWire, Setup::PipeWireAlsa};
  std::map<std::pair<std::string, Setup>, std::vector<Figures>> all;
  for (int r = 0; r < rounds; ++r)
    for (const std::string& program : programs)
      for (Setup s : setups) {
        std::fprintf(stderr, "round %d: %s, %s\n", r + 1, program.c_str(), setupName(s));
        if (std::optional<Figures> f = measure(s, seconds, program)) all[{program, s}].push_back(*f);
      }
  for (const std::string& program : programs) {
    std::printf("\n%s\n\n", program.c_str());
    std::printf("| setup | bounces | bounce gap ms (median / max) | other gap ms (median / max) | game CPU s/s | "
                "game wk/s | sound CPU s/s | sound wk/s | server CPU s/s (idle) | server wk/s (idle) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
    for (Setup s : setups) {
      const auto found = all.find({program, s});
      if (found == all.end()) continue;
      const Figures f = medianOf(found->second);
      std::printf("| %s | %zu | %.1f / %.1f | %.1f / %.1f | %.4f | %.0f | %.5f | %.1f | %.4f (%.4f) | %.1f (%.1f) |\n",
                  setupName(s), f.bounces, f.bounceGapMedian, f.bounceGapMax, f.otherGapMedian, f.otherGapMax,
                  f.gameCpu, f.gameWakeups, f.soundCpu, f.soundWakeups, f.serverCpu, f.serverIdleCpu,
                  f.serverWakeups, f.serverIdleWakeups);
    }
  }
  return 0;
}
