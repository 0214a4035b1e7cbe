// Where the running program's own file is, and its name.
#include "program_path.h"

#include <limits.h>
#include <unistd.h>

// Each call reads the /proc/self/exe link afresh, and the folder and name are cut from it at the
// last slash.
std::string programPath() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return std::string(path, static_cast<std::size_t>(length));
}

std::string programDirectory() {
  const std::string path = programPath();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // For "/app" the slash is at 0, and substr(0, 0) would give the empty result that means unknown.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string programName() {
  const std::string path = programPath();
  const std::size_t slash = path.rfind('/');
  // Without a slash, npos + 1 wraps to 0.
  if (path.empty() || slash + 1 == path.size()) return "program";
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
