// The process entry: answers the command line's requests (usage, version),
// else hands control to the program's WinMain and returns its result as the
// exit status.
#include <string>

#include "command_line.h"

#include "platform/win_base.h"
#include "platform/win_user.h"
#include "posix/end_signals.h"

int main(int argc, char** argv) {
  if (const std::optional<int> status = runCommandLine(argc, argv)) return *status;
  // The session ends the program by signal as it closes its window.
  watchEndSignals();
  // The command line, without the program's name, as one wide string.
  std::wstring commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += L' ';
    for (const char* c = argv[i]; *c; ++c) commandLine += static_cast<WCHAR>(static_cast<unsigned char>(*c));
  }
  return WinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOW);
}
