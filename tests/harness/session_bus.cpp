// A private D-Bus session bus for a test.
#include <sys/stat.h>

#include "harness/core.h"
#include "harness/failure.h"

namespace harness {

// Writes a bus configuration, starts dbus-daemon on it and polls the file that receives the
// daemon's stdout until the bus address is there. address_ is set only on that last step, so it
// holds a usable value once this has returned true.
bool SessionBus::start(Millis timeout) {
  if (!dir_.valid()) {
    Failure() << "no temporary folder for the session bus";
    return false;
  }
  const std::string run = socketDir();
  // The daemon binds its socket inside this folder and does not create it, so the folder has to
  // exist before the daemon starts.
  mkdir(run.c_str(), 0700);
  // Everything allowed, nothing activated: the only services are the test's.
  const std::string config = dir_.file("session.conf");
  if (!writeTextFile(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:path=" + run + "/bus</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n")) {
    Failure() << "cannot write " << config;
    return false;
  }
  ProcessOptions options;
  options.path = "dbus-daemon";
  // With --nofork the daemon stays the very process that daemon_ started, so its status can be
  // followed. --print-address=1 writes the address to descriptor 1, the stdout redirected just
  // below.
  options.args = {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"};
  options.stdoutPath = dir_.file("address");
  options.stderrPath = dir_.file("daemon.log");
  if (!daemon_.start(options)) return false;
  const bool printed = waitUntil(
      [&] {
        const std::string text = readTextFile(options.stdoutPath);
        // The file can be read while the daemon is still writing, so text without a newline counts
        // as unfinished and is read again later.
        if (text.find('\n') == std::string::npos) return false;
        address_ = text.substr(0, text.find('\n'));
        return true;
      },
      timeout);
  if (!printed) {
    Failure() << "dbus-daemon printed no address: " << daemon_.status() << "\n"
                  << readTextFile(options.stderrPath);
    return false;
  }
  return true;
}

}  // namespace harness
