// PlaySoundW: sounds played off the calling thread.
//
// A sound is a "WAVE" resource of the module, parsed once and remembered
// (the program plays the same short sound on every bounce, so a call after
// the first does no lookup and no allocation). The call hands the sound to
// the sound thread and returns: the hand-over is one slot, which a newer
// request overwrites (a new sound cuts off the one before, so only the
// latest matters), and a wake-up of the thread. The caller never waits for
// the thread, the server or the device, so a sound server that hangs, is
// busy or restarts never holds up a frame.
//
// The sound thread, started by the first sound, plays each request on the
// desktop's sound server (sound_pulse.cpp) where there is one, else on
// ALSA's "default" PCM (sound_alsa.cpp). Where there is neither, sounds are
// skipped silently, and the outputs are tried again on a later sound. The
// libraries of both are loaded by this thread, when it first needs them.
#include "sound.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "posix/clock.h"
#include "platform/win_resource.h"
#include "platform/win_sound.h"
#include "sound_output.h"
#include "wave.h"

namespace {

constexpr DWORD supportedFlags = SND_ASYNC | SND_NODEFAULT | SND_RESOURCE | SND_PURGE;
// Sounds remembered; beyond that a sound is looked up on every call.
constexpr std::size_t maxCachedSounds = 32;
// How long closing (and the process exit) waits for the sound thread to
// close its outputs: a device that buffers writes out what it holds then.
// A thread stuck in a hung server's call is left behind after that.
constexpr auto closeWait = std::chrono::milliseconds(1000);

// A sound resource as found and parsed on its first use.
struct CachedSound {
  HMODULE module;
  WORD id;            // an integer name, or 0 for a string name
  std::wstring text;  // a string name
  bool playable;      // found and well formed
  WaveSound wave;
};

std::vector<CachedSound> soundCache;

// What the window thread hands to the sound thread. The thread takes the
// request and any close order; both sides hold the lock only to copy.
struct HandOver {
  std::mutex lock;
  bool hasRequest = false;
  SoundRequest request;
  bool closeWanted = false;  // close the outputs (and end the thread)
  bool closed = false;       // the thread has closed them and ended
  std::condition_variable closedChanged;
};

struct SoundThread {
  bool started = false;
  // It could not be started, or one was left behind: sounds are skipped
  // from then on.
  bool failed = false;
  int wakeFd = -1;
  pthread_t thread{};
  bool exitHandlerSet = false;
};

// NOTE: never destroyed, so that a sound thread left behind in a hung call
// at process exit cannot touch a destroyed object.
HandOver& handOver = *new HandOver;
SoundThread soundThread;
std::mutex startLock;

bool sameName(const CachedSound& s, HMODULE module, LPCWSTR name) {
  if (s.module != module) return false;
  if (IS_INTRESOURCE(name))
    return s.text.empty() && s.id == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  return s.id == 0 && s.text == name;
}

// Finds the "WAVE" resource and parses it.
CachedSound loadSound(HMODULE module, LPCWSTR name) {
  CachedSound s{module, 0, {}, false, {}};
  if (IS_INTRESOURCE(name))
    s.id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  else
    s.text = name;
  HRSRC resource = FindResourceW(module, name, L"WAVE");
  if (!resource) return s;
  const void* data = LockResource(LoadResource(module, resource));
  const DWORD size = SizeofResource(module, resource);
  if (!data) return s;
  s.playable = parseWave(static_cast<const std::uint8_t*>(data), size, &s.wave) == WaveError::None;
  return s;
}

// The parsed sound for (module, name): from the cache, else looked up and
// remembered. The resource tables never change, so a missing or malformed
// sound is remembered too.
const CachedSound* findSound(HMODULE module, LPCWSTR name, CachedSound* uncached) {
  for (const CachedSound& s : soundCache)
    if (sameName(s, module, name)) return &s;
  if (soundCache.size() < maxCachedSounds) {
    soundCache.push_back(loadSound(module, name));
    return &soundCache.back();
  }
  *uncached = loadSound(module, name);
  return uncached;
}

// --- The sound thread ------------------------------------------------------

bool serverLoaded = false;

void playRequest(const SoundRequest& request) {
  if (request.wave.frames == 0) {
    if (serverLoaded) serverStop();
    alsaStop();
    return;
  }
  if (serverLoaded) {
    switch (serverPlay(request)) {
      case ServerPlay::Played:
        // The server plays it: ALSA, if it had been opened while there was
        // no server, lets go of the device.
        alsaClose();
        return;
      case ServerPlay::Waiting:
        return;
      case ServerPlay::NoServer:
        break;
    }
  }
  alsaPlay(request.wave);
}

void closeOutputs() {
  if (serverLoaded) serverClose();
  alsaClose();
}

// Serves the hand-over after a wake-up: the latest request, or the order to
// close. Returns false when the thread is to end.
bool serveHandOver(int wakeFd) {
  std::uint64_t count;
  while (read(wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
  }
  SoundRequest request;
  bool hasRequest;
  bool closeWanted;
  {
    std::lock_guard<std::mutex> guard(handOver.lock);
    hasRequest = handOver.hasRequest;
    request = handOver.request;
    handOver.hasRequest = false;
    closeWanted = handOver.closeWanted;
  }
  // A sound asked for just before the close still goes to the output (a
  // device that buffers then writes it out as it closes).
  if (hasRequest) playRequest(request);
  if (closeWanted) {
    closeOutputs();
    return false;
  }
  return true;
}

// The thread's own copy of its wake-up descriptor.
int threadWakeFd = -1;

void wokenInServerLoop() {
  if (!serveHandOver(threadWakeFd)) serverQuit();
}

// Serves the hand-over on ALSA alone. Returns false when the thread is to
// end; true when, `lookingForServer`, a sound found (at most once per
// soundRetryIntervalNs) that a server may be reached now.
bool runWithoutServer(bool lookingForServer) {
  std::int64_t lookedNs = monotonicNs();
  for (;;) {
    pollfd wait{threadWakeFd, POLLIN, 0};
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) return false;
    if (!wait.revents) continue;
    if (!serveHandOver(threadWakeFd)) return false;
    if (lookingForServer && monotonicNs() - lookedNs >= soundRetryIntervalNs) {
      lookedNs = monotonicNs();
      if (serverLoad() != ServerLoad::NotNow) return true;
    }
  }
}

void* runSoundThread(void* wakeFdValue) {
  threadWakeFd = static_cast<int>(reinterpret_cast<std::intptr_t>(wakeFdValue));
  bool running = true;
  while (running) {
    switch (serverLoad()) {
      case ServerLoad::Loaded:
        serverLoaded = true;
        // A server loop that failed leaves ALSA alone until the end.
        running = !serverRun(threadWakeFd, wokenInServerLoop) && runWithoutServer(false);
        serverLoaded = false;
        break;
      case ServerLoad::NotNow:
        running = runWithoutServer(true);
        break;
      case ServerLoad::Never:
        running = runWithoutServer(false);
        break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(handOver.lock);
    handOver.closed = true;
  }
  handOver.closedChanged.notify_all();
  return nullptr;
}

void wakeSoundThread() {
  // NOTE: a non-blocking eventfd: the counter cannot fill in practice, and a
  // wake-up that finds it full is not needed anyway.
  eventfd_write(soundThread.wakeFd, 1);
}

// Asks the sound thread to close its outputs and end, and waits for it a
// bounded time. The next sound starts a new thread.
void stopSoundThread() {
  std::lock_guard<std::mutex> start(startLock);
  if (!soundThread.started) return;
  std::unique_lock<std::mutex> guard(handOver.lock);
  handOver.closeWanted = true;
  wakeSoundThread();
  const bool ended = handOver.closedChanged.wait_for(guard, closeWait, [] { return handOver.closed; });
  if (!ended) {
    // Stuck in a call that does not return (a hung server behind ALSA):
    // left behind, with its descriptor, so that it finds nothing freed.
    pthread_detach(soundThread.thread);
    soundThread.started = false;
    soundThread.failed = true;
    soundThread.wakeFd = -1;
    return;
  }
  guard.unlock();
  pthread_join(soundThread.thread, nullptr);
  close(soundThread.wakeFd);
  soundThread.wakeFd = -1;
  soundThread.started = false;
  std::lock_guard<std::mutex> reset(handOver.lock);
  handOver.closeWanted = false;
  handOver.closed = false;
  handOver.hasRequest = false;
}

void closeAtExit() { stopSoundThread(); }

// Starts the sound thread unless it runs; false when it cannot run.
bool ensureSoundThread() {
  std::lock_guard<std::mutex> start(startLock);
  if (soundThread.started) return true;
  if (soundThread.failed) return false;
  soundThread.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (soundThread.wakeFd < 0) {
    soundThread.failed = true;
    return false;
  }
  // The thread takes no signals: they stay with the program's threads, and
  // a write to a server that has gone (SIGPIPE) cannot end the program.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int err = pthread_create(&soundThread.thread, nullptr, runSoundThread,
                                 reinterpret_cast<void*>(static_cast<std::intptr_t>(soundThread.wakeFd)));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (err != 0) {
    close(soundThread.wakeFd);
    soundThread.wakeFd = -1;
    soundThread.failed = true;
    return false;
  }
  // Named, so that it shows by what it does in top and /proc.
  pthread_setname_np(soundThread.thread, "sound");
  soundThread.started = true;
  if (!soundThread.exitHandlerSet) soundThread.exitHandlerSet = std::atexit(closeAtExit) == 0;
  return true;
}

// Hands the sound (no frames: stop) to the sound thread without waiting. A
// stop before any sound has nothing to stop.
void handToSoundThread(const WaveSound& wave) {
  if (wave.frames == 0) {
    std::lock_guard<std::mutex> start(startLock);
    if (!soundThread.started) return;
  } else if (!ensureSoundThread()) {
    return;
  }
  {
    std::lock_guard<std::mutex> guard(handOver.lock);
    handOver.request = SoundRequest{wave, monotonicNs()};
    handOver.hasRequest = true;
  }
  wakeSoundThread();
}

}  // namespace

BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags) {
  if (flags & ~supportedFlags) return FALSE;
  if (!sound || (flags & SND_PURGE)) {
    handToSoundThread(WaveSound{});
    return TRUE;
  }
  // Only sounds from resources, played asynchronously, are supported.
  if ((flags & SND_RESOURCE) != SND_RESOURCE || !(flags & SND_ASYNC)) return FALSE;
  CachedSound uncached;
  const CachedSound* s = findSound(module, sound, &uncached);
  if (!s->playable) return FALSE;
  // Where there is no device the sound is skipped; that is not a failure.
  handToSoundThread(s->wave);
  return TRUE;
}

void closeSoundDevice() { stopSoundThread(); }
