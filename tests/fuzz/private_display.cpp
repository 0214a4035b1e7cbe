/*
 * Forks a child that becomes Xvfb, then blocks on a pipe until the server writes its display
 * number, which goes into DISPLAY. End of file without a number means the start failed. The
 * server's process id is kept so that a failed start or the exit handler can end and reap it.
 */
#include "private_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {
namespace {

pid_t server = -1;

void stopServer() {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  server = -1;
}

}  // namespace

bool startPrivateDisplay(int width, int height) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    std::perror("fuzz: pipe");
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const pid_t parent = getpid();
  server = fork();
  if (server < 0) {
    std::perror("fuzz: fork");
    return false;
  }
  if (server == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the child
    // leaves.
    if (getppid() != parent) _exit(127);
    // The write end becomes descriptor 3, the one -displayfd names.
    if (ready[1] == 3) {
      // dup2 onto the same number would leave close-on-exec set, and Xvfb would lose the
      // descriptor.
      fcntl(3, F_SETFD, 0);
    } else if (dup2(ready[1], 3) < 0) {
      _exit(127);
    }
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // While this copy stayed open, the read below would never see end of file from a server that
  // exits early.
  close(ready[1]);
  std::string number;
  char c = 0;
  while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) {
    std::fprintf(stderr, "fuzz: Xvfb did not start (is it installed?)\n");
    stopServer();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  std::atexit(stopServer);
  return true;
}

}  // namespace fuzz
