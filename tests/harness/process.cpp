// Spawning, waiting for and killing child processes; temporary folders;
// files; where failures go.
#include "harness/core.h"
#include "harness/failure.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// Process owns one child at a time: start() forks and execs it, status() and wait() reap it and
// keep the result in final_, and release() kills and reaps whatever still runs when the object is
// destroyed, reassigned or started again. A pid is signalled only while final_ says Running,
// because a reaped pid may belong to another process. The child reports a failed exec through a
// pipe, so start() can tell a program that never ran from one that ended early. runProgram() puts
// this together with a TempDir that holds the output. Problems found here are streamed into a
// Failure, which hands them to the current failure reporter.
extern char** environ;

namespace harness {

namespace {

void writeToStandardError(const char* file, int line, const std::string& message) {
  std::fprintf(stderr, "%s:%d: %s\n", file, line, message.c_str());
}

// Initialised with a constant function address, so it has its value before dynamic initialisers
// run, and one that calls setFailureReporter() is not overwritten later.
FailureReporter failureReporter = writeToStandardError;

}  // namespace

// A null reporter brings back standard error, so failureReporter can be called without a check.
void setFailureReporter(FailureReporter reporter) {
  failureReporter = reporter ? reporter : writeToStandardError;
}

// The report is made on destruction: a temporary Failure() collects everything streamed into it
// and reports once, at the end of the statement.
Failure::~Failure() { failureReporter(where_.file_name(), static_cast<int>(where_.line()), text_.str()); }

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The condition is tried at least once, even with a zero timeout, and once more after the
// deadline, so a change during the last sleep still counts.
bool waitUntil(const std::function<bool()>& done, Millis timeout, Millis interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(interval);
  }
}

// A missing file and an empty one both give an empty string. Reading to the end of the stream
// needs no file size, so it also works under /proc.
std::string readTextFile(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeTextFile(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closed before the check, so that an error while flushing the last buffered bytes also makes
  // the result false.
  out.close();
  return static_cast<bool>(out);
}

std::string findProgram(const std::string& name) {
  // As in a shell, a name with a slash is not searched for. It is not checked either; a wrong one
  // shows up when the child's exec fails.
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The <= lets a trailing colon count as an empty entry: for "/bin:" the second round starts at
  // 5, the string's size, and looks in the current folder.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    // An empty entry means the current folder.
    const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(".");
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

std::string lastLines(const std::string& text, std::size_t lines) {
  if (text.empty()) return text;
  std::size_t pos = text.size();
  // One more newline than the lines wanted is sought, since the text's final newline comes first.
  // For "a\nb\nc\n" and 1 line, the newlines at 5 and 3 are found and "c\n" is returned.
  for (std::size_t n = 0; n <= lines && pos > 0; ++n) {
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
  }
  return text.substr(pos + 1);
}

// --------------------------------------------------------------------------- TempDir

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/kwomp-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so it needs a writable copy ending in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) {
    path_ = buffer.data();
  } else {
    Failure() << "cannot create a temporary folder from " << pattern << ": "
                  << std::strerror(errno);
  }
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The overload with an error code is used so that a failed removal does not throw out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

// A moved-from string may keep its text, so it is cleared; otherwise both objects would remove the
// same folder.
TempDir::TempDir(TempDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

TempDir& TempDir::operator=(TempDir&& other) noexcept {
  if (this != &other) {
    // Takes over the old folder and removes it at the end of this block.
    TempDir gone(std::move(*this));
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

std::string TempDir::file(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

// --------------------------------------------------------------------------- ExitStatus

std::string ExitStatus::describe() const {
  switch (state) {
    case State::NotStarted:
      return "not started";
    case State::Running:
      return "still running";
    case State::Exited:
      return "exited with status " + std::to_string(value);
    case State::Signaled:
      return "killed by signal " + std::to_string(value) + " (" + strsignal(value) + ")";
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  return out << status.describe();
}

// --------------------------------------------------------------------------- Process

namespace {

// waitpid is called without asking for stopped children, so a child that did not exit was killed
// by a signal. Exit code 3 gives Exited with 3, SIGKILL gives Signaled with 9.
ExitStatus fromWaitStatus(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.state = ExitStatus::State::Exited;
    status.value = WEXITSTATUS(raw);
  } else {
    status.state = ExitStatus::State::Signaled;
    status.value = WTERMSIG(raw);
  }
  return status;
}

std::vector<std::string> buildEnvironment(const ProcessOptions& options) {
  std::vector<std::string> env;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  auto dropped = [&](const std::string& name) {
    if (std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) != options.unsetEnv.end())
      return true;
    return std::any_of(options.env.begin(), options.env.end(),
                       [&](const EnvVar& var) { return var.name == name; });
  };
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string text = *entry;
    if (!dropped(nameOf(text))) env.push_back(std::move(text));
  }
  for (const EnvVar& var : options.env) env.push_back(var.name + "=" + var.value);
  return env;
}

int openOutput(const std::string& path) {
  if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

// In the child between fork and exec: only async-signal-safe calls. Reports
// errno through `report` and exits when a step fails.
[[noreturn]] void childFail(int report, int error) {
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  // _exit skips the exit handlers and stdio buffers copied from the test process, which would
  // otherwise run or be written a second time.
  _exit(127);
}

}  // namespace

Process::~Process() { release(); }

Process::Process(Process&& other) noexcept
    : pid_(other.pid_),
      pidfd_(other.pidfd_),
      startTime_(other.startTime_),
      final_(other.final_),
      stdoutPath_(std::move(other.stdoutPath_)),
      stderrPath_(std::move(other.stderrPath_)) {
  // The source gives up both numbers, so its destructor neither kills the child nor closes the
  // descriptor now held here.
  other.pid_ = -1;
  other.pidfd_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = other.pid_;
    pidfd_ = other.pidfd_;
    startTime_ = other.startTime_;
    final_ = other.final_;
    stdoutPath_ = std::move(other.stdoutPath_);
    stderrPath_ = std::move(other.stderrPath_);
    other.pid_ = -1;
    other.pidfd_ = -1;
  }
  return *this;
}

// Kills without grace and then waits, so no zombie stays behind. A child already reaped is not
// signalled; only its pid descriptor is closed.
void Process::release() {
  if (pid_ > 0 && final_.state == ExitStatus::State::Running) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    final_ = fromWaitStatus(raw);
  }
  if (pidfd_ >= 0) close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

bool Process::start(const ProcessOptions& options) {
  release();
  final_ = ExitStatus{};
  const std::string program = findProgram(options.path);
  if (program.empty()) {
    Failure() << "cannot start " << options.path << ": not found on PATH";
    return false;
  }

  // Everything the child needs is prepared here: after fork only
  // async-signal-safe calls are allowed.
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into argStrings, which must be complete by now and stay unchanged until
  // the exec; envp depends on envStrings in the same way.
  for (std::string& arg : argStrings) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings = buildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& var : envStrings) envp.push_back(var.data());
  envp.push_back(nullptr);

  stdoutPath_ = options.stdoutPath;
  stderrPath_ = options.stderrPath;
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out = openOutput(options.stdoutPath);
  const int err = openOutput(options.stderrPath);
  int report[2] = {-1, -1};
  // Close-on-exec on the pipe is what signals success: a working exec closes the child's end and
  // the parent reads end of file.
  if (in < 0 || out < 0 || err < 0 || pipe2(report, O_CLOEXEC) != 0) {
    Failure() << "cannot start " << program << ": " << std::strerror(errno);
    for (int fd : {in, out, err, report[0], report[1]})
      if (fd >= 0) close(fd);
    return false;
  }
  // The descriptors to pass, in the numbers the child expects; the highest
  // number in use decides where the child may close the rest.
  std::vector<std::pair<int, int>> pass = options.passFds;
  int highest = 2;
  for (const auto& [from, to] : pass) highest = std::max(highest, to);
  // Taken before the fork, so the child can notice a parent that died before the death signal was
  // set up.
  const pid_t parent = getpid();

  startTime_ = monotonicSeconds();
  const pid_t pid = fork();
  if (pid < 0) {
    Failure() << "cannot fork for " << program << ": " << std::strerror(errno);
    for (int fd : {in, out, err, report[0], report[1]}) close(fd);
    return false;
  }
  if (pid == 0) {
    // The child dies with the test process, so a crashed test leaves nothing.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask and ignored signals survive an exec, so both are reset; otherwise the
    // program would start with the test process's settings.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);

    // Move the error pipe and every passed descriptor clear of the target
    // numbers first, so a target never overwrites one still needed.
    const int keep = fcntl(report[1], F_DUPFD_CLOEXEC, highest + 64);
    if (keep < 0) _exit(127);
    // A fixed array, since allocating is not allowed here; it limits the descriptors passed on to
    // 64.
    int moved[64];
    const std::size_t count = std::min<std::size_t>(pass.size(), 64);
    for (std::size_t i = 0; i < count; ++i) {
      moved[i] = fcntl(pass[i].first, F_DUPFD_CLOEXEC, highest + 64);
      if (moved[i] < 0) childFail(keep, errno);
    }
    // dup2 leaves close-on-exec off on the new number, so these stay open in the program.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) childFail(keep, errno);
    for (std::size_t i = 0; i < count; ++i)
      if (dup2(moved[i], pass[i].second) < 0) childFail(keep, errno);
    // Close everything else the test process has open, but the error pipe.
    for (int fd = 3; fd <= highest; ++fd) {
      bool passed = false;
      for (std::size_t i = 0; i < count; ++i) passed = passed || pass[i].second == fd;
      if (!passed) close(fd);
    }
    // The two ranges leave out only keep, the error pipe, which closes itself on a successful
    // exec. The moved copies go too, having served their purpose.
    syscall(SYS_close_range, highest + 1, keep - 1, 0);
    syscall(SYS_close_range, keep + 1, ~0u, 0);
    // Comes before the exec, so a relative program path is looked up from workDir.
    if (!options.workDir.empty() && chdir(options.workDir.c_str()) != 0) childFail(keep, errno);
    execve(argv[0], argv.data(), envp.data());
    childFail(keep, errno);
  }

  // The parent must close its writing end, or the read below would never see end of file.
  for (int fd : {in, out, err, report[1]}) close(fd);
  pid_ = pid;
  final_.state = ExitStatus::State::Running;
  int childError = 0;
  ssize_t got;
  do {
    // Blocks until the child has either run the program or sent its errno, so start() returns only
    // once that is settled.
    got = read(report[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    // exec failed: the child has exited with 127; reap it.
    wait(5000ms);
    Failure() << "cannot run " << program
                  << (options.workDir.empty() ? "" : " in " + options.workDir) << ": "
                  << std::strerror(childError);
    pid_ = -1;
    return false;
  }
  // The child is not reaped yet, so its pid cannot have been reused. If the call fails, pidfd_ is
  // -1 and wait() sleeps in short steps instead.
  pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  return true;
}

ExitStatus Process::status() {
  // Once the child is reaped the stored result is the only source, because waitpid can deliver it
  // just once.
  if (pid_ <= 0 || final_.state != ExitStatus::State::Running) return final_;
  int raw = 0;
  pid_t got = waitpid(pid_, &raw, WNOHANG);
  if (got == pid_) final_ = fromWaitStatus(raw);
  return final_;
}

// Running out of time leaves the child alone and returns a running status; callers decide whether
// to kill it. The status is read before the time, so a zero timeout still checks once.
ExitStatus Process::wait(Millis timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ExitStatus now = status();
    if (!now.running()) return now;
    auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return now;
    if (pidfd_ >= 0) {
      // The pid descriptor becomes readable when the child ends: no polling.
      pollfd fd{pidfd_, POLLIN, 0};
      // The result is not needed: a timeout or an interrupting signal just leads to another round,
      // where status() decides.
      poll(&fd, 1, static_cast<int>(left.count()));
    } else {
      std::this_thread::sleep_for(std::min(left, Millis(5)));
    }
  }
}

bool Process::signal(int sig) {
  // Asking status() first reaps a child that has ended, so the signal cannot reach a stranger with
  // a reused pid.
  if (!status().running()) return false;
  return ::kill(pid_, sig) == 0;
}

long Process::voluntarySwitches() const {
  if (pid_ <= 0) return -1;
  std::error_code error;
  long total = 0;
  bool any = false;
  const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::istringstream status(readTextFile(task.path().string() + "/status"));
    for (std::string line; std::getline(status, line);) {
      // Only a match at the start of the line counts, which keeps out the
      // nonvoluntary_ctxt_switches line. Two threads with 12 and 30 give 42; if nothing could be
      // read the result is -1.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
        total += std::atol(line.c_str() + line.find(':') + 1);
        any = true;
      }
    }
  }
  return any ? total : -1;
}

ExitStatus Process::kill() {
  if (signal(SIGKILL)) wait(10000ms);
  return status();
}

// SIGTERM first, then SIGKILL if the child outlives the grace time; the returned status shows
// which signal, if any, ended it.
ExitStatus Process::stop(Millis grace) {
  if (signal(SIGTERM)) {
    if (wait(grace).running()) return kill();
  }
  return status();
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, Millis timeout) {
  // Declared before the process, so it is destroyed after it. The output must be read before this
  // function returns, as the files go with the folder.
  TempDir logs;
  ProcessOptions options;
  options.path = program;
  options.args = args;
  options.stdoutPath = logs.file("stdout");
  options.stderrPath = logs.file("stderr");
  Process process;
  RunResult result;
  if (!process.start(options)) return result;
  result.status = process.wait(timeout);
  if (result.status.running()) result.status = process.kill();
  result.output = process.stdoutText();
  result.errors = process.stderrText();
  return result;
}

}  // namespace harness
