// The ending signals: a handler that notes the request and wakes the waits
// through an eventfd.
#include "end_signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace {

constexpr int endingSignals[] = {SIGTERM, SIGINT, SIGHUP};

int wakeFd = -1;
// Lock-free, so the handler may touch it whichever thread the signal hits.
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onEndingSignal(int) {
  const int savedErrno = errno;
  pending.store(true);
  const std::uint64_t one = 1;
  // A full counter is readable already; nothing else can go wrong here that
  // the handler could mend.
  [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
  errno = savedErrno;
}

}  // namespace

void watchEndSignals() {
  if (wakeFd >= 0) return;
  wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  // Without the descriptor the waits could not be woken: the signals keep
  // what they had, rather than asking for a close nobody would see.
  if (wakeFd < 0) return;
  struct sigaction handle {};
  handle.sa_handler = onEndingSignal;
  sigemptyset(&handle.sa_mask);
  for (int sig : endingSignals) sigaddset(&handle.sa_mask, sig);
  // Interrupted system calls elsewhere (reads, writes of libraries) carry
  // on; the waits are woken through the descriptor, not by EINTR.
  handle.sa_flags = SA_RESTART;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : endingSignals) {
    sigaction(sig, &handle, nullptr);
    sigaddset(&unblock, sig);
  }
  // Threads started later inherit the mask of this one.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

pollfd endSignalPollEntry() { return pollfd{wakeFd, POLLIN, 0}; }

void endSignalPolled(const pollfd& entry) {
  if (entry.fd < 0 || !(entry.revents & POLLIN)) return;
  std::uint64_t count = 0;
  while (read(entry.fd, &count, sizeof count) < 0 && errno == EINTR) {
  }
}

bool endSignalPending() { return pending.load(); }

bool takeEndSignal() { return pending.exchange(false); }
