// One copy per user on Wayland, wherever XDG_RUNTIME_DIR points: the claim
// is made only in a folder that is the user's own (the runtime folder, or a
// private folder in the user's cache), a second start brings the first
// back, nothing reaches another user's program, a lock the user cannot use
// never lets two copies run, a runtime folder that is not private is said
// once, and the running copy removes its socket and lock when it ends.
// Driven by kwomp_wayland_probe --single in a headless phoc; the other user
// (nobody) exists only where the tests run as root.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "harness/compositor.h"

namespace {

using namespace harness;
namespace fs = std::filesystem;

const std::string appId = "org.example.copies";

// Another user's program that got there first: it holds APPID.lock and
// listens on APPID.socket in `folder`, and hands everything any client sends
// it back to the test through a pipe. Only async-signal-safe calls after the
// fork.
struct OtherUsersListener {
  pid_t pid = -1;
  int received = -1;  // the test's end of the pipe

  bool start(const std::string& folder) {
    const std::string lock = folder + "/" + appId + ".lock";
    const std::string socketPath = folder + "/" + appId + ".socket";
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    pid = fork();
    if (pid == 0) {
      if (setresgid(otherUid, otherUid, otherUid) != 0 || setresuid(otherUid, otherUid, otherUid) != 0) _exit(1);
      const int lockFd = open(lock.c_str(), O_RDWR | O_CREAT, 0600);
      if (lockFd < 0 || flock(lockFd, LOCK_EX) != 0) _exit(2);
      const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
      if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          listen(listener, 8) != 0)
        _exit(3);
      if (write(pipeFds[1], "R", 1) != 1) _exit(4);  // ready
      for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        if (write(pipeFds[1], "C", 1) != 1) _exit(5);  // a connection
        char buffer[256];
        for (ssize_t n; (n = read(client, buffer, sizeof buffer)) > 0;)
          if (write(pipeFds[1], buffer, static_cast<size_t>(n)) != n) _exit(6);
        close(client);
      }
    }
    close(pipeFds[1]);
    received = pipeFds[0];
    char ready = 0;
    return pid > 0 && read(received, &ready, 1) == 1 && ready == 'R';
  }
  // What reached it: "C" for each connection, then the bytes sent.
  std::string what() const {
    std::string out;
    fcntl(received, F_SETFL, O_NONBLOCK);
    char buffer[256];
    for (ssize_t n; (n = read(received, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    return out;
  }
  ~OtherUsersListener() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (received >= 0) close(received);
  }
};

enum class Folder { Unset, SharedSticky, OtherUsersClaim, UnusableLock, Symlink, OwnPrivate };

struct FolderCase {
  const char* name;
  Folder folder;
  bool needsOtherUser;
  // A line standard error must hold (once), or null for none at all.
  const char* said;
  // Where the claim is made: the runtime folder, or the cache folder in HOME.
  bool claimInRuntime;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

struct ProbeRun {
  Process process;
  TempDir dir;
  std::string out() const { return process.stdoutText(); }
  std::string err() const { return process.stderrText(); }
};

std::unique_ptr<ProbeRun> startProbe(const Compositor& phoc, const Environment& env, std::vector<std::string> args) {
  auto run = std::make_unique<ProbeRun>();
  ProcessOptions spawn;
  spawn.path = binDir() + "/kwomp_wayland_probe";
  spawn.args = {"--single", "--class", appId};
  spawn.args.insert(spawn.args.end(), args.begin(), args.end());
  spawn.env = env;
  spawn.env.push_back({"WAYLAND_DISPLAY", phoc.runtimeDir() + "/" + phoc.waylandDisplay()});
  spawn.unsetEnv = {"DISPLAY", "XDG_ACTIVATION_TOKEN", "XDG_CACHE_HOME"};
  if (std::none_of(env.begin(), env.end(), [](const EnvVar& var) { return var.name == "HOME"; }))
    spawn.unsetEnv.push_back("HOME");
  spawn.stdoutPath = run->dir.file("stdout");
  spawn.stderrPath = run->dir.file("stderr");
  EXPECT_TRUE(run->process.start(spawn));
  return run;
}

int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class WaylandSingleCopyFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(WaylandSingleCopyFolders, OneCopyNothingToOthersSaidOnceAndTidiedAtTheEnd) {
  const FolderCase& c = GetParam();
  if (c.needsOtherUser && geteuid() != 0) GTEST_SKIP() << "another user's files need the tests to run as root";
  Compositor phoc;
  if (!phoc.start()) GTEST_SKIP() << phoc.failure();

  TempDir home, place;
  Environment env = {{"HOME", home.path()}};
  std::string runtime;  // the folder XDG_RUNTIME_DIR names, if any
  OtherUsersListener other;
  switch (c.folder) {
    case Folder::Unset:
      break;
    case Folder::SharedSticky:
    case Folder::OtherUsersClaim:
      // A world-writable sticky folder, as /tmp is.
      runtime = place.file("shared");
      ASSERT_EQ(mkdir(runtime.c_str(), 0777), 0);
      ASSERT_EQ(chmod(runtime.c_str(), 01777), 0);
      if (c.folder == Folder::OtherUsersClaim) {
        ASSERT_EQ(chmod(place.path().c_str(), 0711), 0);
        ASSERT_TRUE(other.start(runtime));
      }
      break;
    case Folder::UnusableLock: {
      // The user's own folder, with a lock file another account left there.
      runtime = place.file("runtime");
      ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
      const std::string lock = runtime + "/" + appId + ".lock";
      ASSERT_TRUE(writeTextFile(lock, ""));
      ASSERT_EQ(chown(lock.c_str(), otherUid, otherUid), 0);
      ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
      break;
    }
    case Folder::Symlink: {
      const std::string target = place.file("target");
      ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
      runtime = place.file("link");
      ASSERT_EQ(symlink(target.c_str(), runtime.c_str()), 0);
      break;
    }
    case Folder::OwnPrivate:
      runtime = place.file("runtime");
      ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
      break;
  }
  if (!runtime.empty()) env.push_back({"XDG_RUNTIME_DIR", runtime});
  const std::string claimFolder = c.claimInRuntime ? runtime : home.path() + "/.cache/" + appId;

  // The first start plays; the second finds it, ends with 0 and draws nothing.
  auto first = startProbe(phoc, env, {"--frames", "150"});
  ASSERT_TRUE(waitUntil([&] { return first->out().find("exposed") != std::string::npos; }, 10000ms))
      << first->out() << first->err();
  EXPECT_EQ(first->out().find("running-copy"), std::string::npos) << first->out();
  if (c.folder != Folder::UnusableLock) {
    EXPECT_TRUE(fs::exists(claimFolder + "/" + appId + ".lock")) << "no lock in " << claimFolder;
    EXPECT_TRUE(fs::exists(claimFolder + "/" + appId + ".socket")) << "no socket in " << claimFolder;
  }
  auto second = startProbe(phoc, env, {});
  const ExitStatus secondStatus = second->process.wait(10000ms);
  EXPECT_TRUE(secondStatus.exitedWith(0)) << secondStatus;
  EXPECT_NE(second->out().find("running-copy"), std::string::npos) << "two copies ran\n" << second->out();
  EXPECT_EQ(second->out().find("egl OK"), std::string::npos) << "the second copy drew";

  // What the two said.
  const std::string said = first->err() + second->err();
  if (c.said) {
    EXPECT_EQ(occurrences(first->err(), c.said), 1) << first->err();
  } else {
    EXPECT_EQ(said, "");
  }
  // Nothing made in a folder that is not the user's own.
  if (c.folder == Folder::SharedSticky || c.folder == Folder::Symlink) {
    EXPECT_TRUE(fs::is_empty(runtime)) << "files in " << runtime;
  }
  const std::string reached = c.folder == Folder::OtherUsersClaim ? other.what() : std::string();
  EXPECT_EQ(reached, "") << "another user's program was reached";

  // A clean end takes the socket and the lock away.
  const ExitStatus firstStatus = first->process.wait(15000ms);
  EXPECT_TRUE(firstStatus.exitedWith(0)) << firstStatus << first->err();
  if (c.folder != Folder::UnusableLock) {
    EXPECT_FALSE(fs::exists(claimFolder + "/" + appId + ".lock")) << "the lock stayed";
    EXPECT_FALSE(fs::exists(claimFolder + "/" + appId + ".socket")) << "the socket stayed";
  }
  std::string line = said.substr(0, said.find('\n'));
  std::cout << "[ observed ] " << c.name << ": first played, second found it (" << secondStatus
            << "); claim in " << (c.folder == Folder::UnusableLock ? "an abstract socket" : claimFolder)
            << "; said: " << (line.empty() ? "nothing" : "\"" + line + "\"") << "; another user's program got "
            << (c.folder == Folder::OtherUsersClaim ? (reached.empty() ? "nothing" : reached) : "(none there)")
            << "\n";
}

const FolderCase folderCases[] = {
    {"Unset", Folder::Unset, false, nullptr, false},
    {"SharedStickyFolder", Folder::SharedSticky, false, "is not this user's private folder", false},
    {"AnotherUsersLockAndSocket", Folder::OtherUsersClaim, true, "is not this user's private folder", false},
    {"UnusableLock", Folder::UnusableLock, true, "cannot be used", true},
    {"SymlinkedFolder", Folder::Symlink, false, "is a symbolic link", false},
    {"OwnPrivateFolder", Folder::OwnPrivate, false, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Folders, WaylandSingleCopyFolders, ::testing::ValuesIn(folderCases),
                         [](const ::testing::TestParamInfo<FolderCase>& param) {
                           return std::string(param.param.name);
                         });

// With no private folder anywhere (a shared runtime folder, no HOME) the
// program says once that it cannot keep to one copy, and plays.
TEST(WaylandSingleCopyNowhere, NoPrivateFolderAnywhereIsSaidOnceAndEachStartPlays) {
  Compositor phoc;
  if (!phoc.start()) GTEST_SKIP() << phoc.failure();
  TempDir place;
  const std::string shared = place.file("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const Environment env = {{"XDG_RUNTIME_DIR", shared}};
  std::vector<std::unique_ptr<ProbeRun>> runs;
  for (int i = 0; i < 2; ++i) {
    runs.push_back(startProbe(phoc, env, {"--frames", "50"}));
  }
  for (auto& run : runs) {
    const ExitStatus status = run->process.wait(15000ms);
    EXPECT_TRUE(status.exitedWith(0)) << status;
    EXPECT_NE(run->out().find("frames 50"), std::string::npos) << "it did not play\n" << run->out();
    EXPECT_EQ(occurrences(run->err(), "a second start runs a second copy"), 1) << run->err();
  }
  EXPECT_TRUE(fs::is_empty(shared));
}

}  // namespace
