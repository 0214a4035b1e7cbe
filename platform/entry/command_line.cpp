// The program's command line: --help, --version, and nothing else.
#include "command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "posix/output.h"
#include "posix/program_path.h"

// The build gives the program's usage and version (PLATFORM_PROGRAM_TEXT
// names a header that defines programUsage and programVersion).
#ifdef PLATFORM_PROGRAM_TEXT
#include PLATFORM_PROGRAM_TEXT
#else
namespace {
constexpr const char* programUsage = "";
constexpr const char* programVersion = "";
}  // namespace
#endif

namespace {

// Writes the text asked for on standard output; 0, or 1 with a line on
// standard error when it cannot be written.
int print(std::string_view what, const std::string& text) {
  if (writeAll(STDOUT_FILENO, text)) return 0;
  const int error = errno;
  tellError("cannot write the " + std::string(what) + ": " + std::strerror(error));
  return 1;
}

// The line for a mistake, and where to look.
int refuse(const std::string& what) {
  tellError(what + "; '" + programName() + " --help' lists the options");
  return 2;
}

}  // namespace

std::optional<int> runCommandLine(int argc, const char* const* argv) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (!optionsEnd && argument == "--") {
      optionsEnd = true;
      continue;
    }
    if (!optionsEnd && (argument == "--help" || argument == "-h")) {
      std::string usage = programUsage;
      if (usage.empty()) usage = "Usage: " + programName() + " [--help | --version]\n";
      return print("usage", usage);
    }
    if (!optionsEnd && argument == "--version")
      return print("version", programName() + " " + programVersion + "\n");
    if (!optionsEnd && argument.size() > 1 && argument[0] == '-')
      return refuse("unknown option '" + std::string(argument) + "'");
    return refuse("unexpected argument '" + std::string(argument) + "': the program takes none");
  }
  return std::nullopt;
}
