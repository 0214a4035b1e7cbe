// An LD_PRELOAD library for the sound tests and benchmarks: it records the
// moments a program wakes its sound thread (eventfd_write), which PlaySoundW
// does once for every sound it hands over, so a test knows when the game
// asked for each bounce. For a program that plays on ALSA from its main
// thread instead (as the game once did), it records the main thread's
// snd_pcm_drop, with which each sound started.
//
// Each call goes on to the real function and then appends one line, the
// CLOCK_MONOTONIC seconds as "%.9f", to the file named by
// KWOMP_HANDOVER_LOG (opened once, at load; one write(2) per line).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int logFd = -1;

using EventfdWrite = int (*)(int, eventfd_t);

__attribute__((constructor)) void openLog() {
  if (const char* path = std::getenv("KWOMP_HANDOVER_LOG"))
    logFd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void logNow() {
  if (logFd < 0) return;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char line[40];
  const int n = std::snprintf(line, sizeof line, "%lld.%09ld\n", static_cast<long long>(ts.tv_sec), ts.tv_nsec);
  if (n > 0 && write(logFd, line, static_cast<std::size_t>(n)) < 0) {
    // Nothing to do: a lost line shows as a missing bounce.
  }
}

}  // namespace

extern "C" int eventfd_write(int fd, eventfd_t value) {
  static const auto real = reinterpret_cast<EventfdWrite>(dlsym(RTLD_NEXT, "eventfd_write"));
  const int result = real ? real(fd, value) : -1;
  logNow();
  return result;
}

extern "C" int snd_pcm_drop(void* pcm) {
  using Drop = int (*)(void*);
  static const auto real = reinterpret_cast<Drop>(dlsym(RTLD_NEXT, "snd_pcm_drop"));
  const int result = real ? real(pcm) : -1;
  if (gettid() == getpid()) logNow();
  return result;
}
