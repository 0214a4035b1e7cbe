// The session command the harness gives phoc (-E): writes the session's
// WAYLAND_DISPLAY and DISPLAY, and its own process id, to the file named by
// its one argument, then holds the session open until SIGTERM, SIGINT or
// SIGHUP, or until phoc itself goes. phoc ends, cleaning up its sockets and
// XWayland's lock, when its session command ends.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kwomp_compositor_session FILE\n");
    return 2;
  }
  // Gone with phoc, even when phoc is killed.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  sigset_t ending;
  sigemptyset(&ending);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, sig);
  sigprocmask(SIG_BLOCK, &ending, nullptr);

  auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  const std::string text = "WAYLAND_DISPLAY=" + value("WAYLAND_DISPLAY") + "\nDISPLAY=" +
                           value("DISPLAY") + "\nPID=" + std::to_string(getpid()) + "\n";
  // Written whole under another name first: the harness never reads half.
  const std::string path = argv[1];
  const std::string partial = path + ".partial";
  FILE* out = std::fopen(partial.c_str(), "w");
  if (!out) return 1;
  const bool written = std::fputs(text.c_str(), out) >= 0;
  if (std::fclose(out) != 0 || !written || std::rename(partial.c_str(), path.c_str()) != 0)
    return 1;

  int sig = 0;
  sigwait(&ending, &sig);
  return 0;
}
