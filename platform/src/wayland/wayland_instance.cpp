// One copy of the program per user and session. A Wayland client cannot see
// other clients' windows, so the running copy holds a lock and a socket in
// a folder only the user can reach, named from the program's app id:
//
//   APPID.lock      flock()ed for the life of the running copy: the claim.
//                   The kernel lets go of it when the process ends however
//                   it ends, so a crashed copy leaves no claim behind.
//   APPID.socket    where a second copy asks the running one to come to the
//                   front: one line, "activate TOKEN\n", TOKEN being an
//                   xdg_activation_v1 token (or empty where there is none).
//
// The folder is XDG_RUNTIME_DIR where it is the user's private folder, else
// a private folder of the program's own in the user's cache folder; where
// neither can be had the program says so once and plays. The copy that
// takes the lock removes a stale socket left by a crashed copy and listens;
// a copy that finds the lock held connects (waiting briefly for a copy that
// started at the same moment to listen), so copies started together settle
// on one. A second copy sends nothing to a socket that is not the user's or
// to a listener of another user. A lock that exists but cannot be used (left
// by another account) never lets two copies run: the claim is then an
// abstract socket named for the user and the app id. The running copy
// removes its socket and lock when it ends through exit().
//
// The app id is the one the core gives the program's windows.
#include "wayland_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "copy_requests.h"
#include "posix/clock.h"
#include "posix/output.h"
#include "posix/private_folder.h"
#include "wayland_display.h"
#include "wayland_input.h"
#include "wayland_window_list.h"

namespace wayland {
namespace {

// How long a second copy waits for a running copy that holds the lock to
// listen, and for an activation token from the compositor.
constexpr std::int64_t connectWaitNs = 2'000'000'000;
constexpr std::int64_t tokenWaitNs = 1'000'000'000;

using copy_requests::validToken;

// The running copy's claim: the lock (or, where it cannot be used, the
// abstract socket that stands for it) and the socket it listens on.
int lockFd = -1;
std::string claimedLock;
std::string claimedSocket;  // a path, removed at the end; empty for an abstract socket
ino_t claimedSocketInode = 0;
int listenFd = -1;
copy_requests::Clients clients;

// The running copy as the second copy sees it: the connection to its socket.
struct RunningCopy {
  int fd = -1;
  std::string appId;
};
RunningCopy runningCopy;

NativeWindow runningCopyToken() { return static_cast<NativeWindow>(reinterpret_cast<std::uintptr_t>(&runningCopy)); }

void say(const std::string& line) { tellError(line); }

// A parent folder that no other user can change: ours or root's, and not
// writable by others.
bool safeParent(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         (info.st_uid == geteuid() || info.st_uid == 0) && (info.st_mode & 022) == 0;
}

// The folder the claim is made in: XDG_RUNTIME_DIR where it is the user's
// private folder, else the program's own private folder in the user's cache
// folder (made where missing); empty when there is none.
std::string claimFolder(const std::string& appId) {
  if (runtimeFolderIsPrivate()) return std::getenv("XDG_RUNTIME_DIR");
  std::string cache;
  if (const char* given = std::getenv("XDG_CACHE_HOME"); given && given[0] == '/') {
    cache = given;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    cache = std::string(home) + "/.cache";
  } else {
    return {};
  }
  mkdir(cache.c_str(), 0700);
  const std::string folder = cache + "/" + appId;
  mkdir(folder.c_str(), 0700);
  if (!safeParent(cache) || checkPrivateFolder(folder.c_str()) != FolderCheck::Private) return {};
  return folder;
}

bool fitsSocketAddress(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// A path socket's address, or an abstract one for a name that starts with a
// NUL; its length for bind and connect.
sockaddr_un socketAddress(const std::string& name, socklen_t* length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  const bool abstract = !name.empty() && name[0] == '\0';
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
  return address;
}

int connectTo(const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  socklen_t length = 0;
  const sockaddr_un address = socketAddress(name, &length);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the process at the other end of the connection is this user's.
bool peerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

// A socket file that is this user's (never one that another user put there).
bool socketFileIsOurs(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == geteuid();
}

// Listens at a path (replacing what a copy that is gone left there) or an
// abstract name; false when the name is taken or the socket cannot be made.
bool listenAt(const std::string& name) {
  const bool abstract = !name.empty() && name[0] == '\0';
  if (!abstract) unlink(name.c_str());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  socklen_t length = 0;
  const sockaddr_un address = socketAddress(name, &length);
  const mode_t mask = umask(0077);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  umask(mask);
  if (!bound || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  listenFd = fd;
  if (!abstract) {
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0) claimedSocketInode = info.st_ino;
    claimedSocket = name;
  }
  return true;
}

// At exit: the socket and the lock go (the lock while still held, so that
// a copy starting now finds either the held lock or none).
void removeClaim() {
  if (!claimedSocket.empty()) {
    struct stat info {};
    if (lstat(claimedSocket.c_str(), &info) == 0 && info.st_ino == claimedSocketInode) unlink(claimedSocket.c_str());
    claimedSocket.clear();
  }
  if (lockFd >= 0) {
    unlink(claimedLock.c_str());
    close(lockFd);
    lockFd = -1;
  }
}

// The other end of the claim, for a second copy: the running copy's socket,
// connected (waiting a moment for a copy that started with this one to
// listen); its token, or none when what holds the claim is not this
// user's, which counts as no copy running.
NativeWindow connectToRunningCopy(const std::string& name, const std::string& appId) {
  const bool abstract = !name.empty() && name[0] == '\0';
  const std::int64_t deadline = monotonicNs() + connectWaitNs;
  int connection = -1;
  for (;;) {
    if (abstract || socketFileIsOurs(name)) connection = connectTo(name);
    if (connection >= 0 || monotonicNs() >= deadline) break;
    usleep(10000);
  }
  if (connection >= 0 && !peerIsThisUser(connection)) {
    close(connection);
    say("the one-copy claim is held by another user's program; it is sent nothing, and this copy plays");
    return NativeWindow::none;
  }
  if (runningCopy.fd >= 0) close(runningCopy.fd);
  runningCopy.fd = connection;
  runningCopy.appId = appId;
  return runningCopyToken();
}

// The claim where the lock file cannot be used: an abstract socket named
// for the user and the app id, which only the process that binds it holds.
NativeWindow claimByAbstractSocket(const std::string& appId) {
  const std::string name = std::string(1, '\0') + appId + ".uid" + std::to_string(geteuid()) + ".single-copy";
  if (!fitsSocketAddress(name)) return NativeWindow::none;
  if (listenAt(name)) return NativeWindow::none;
  return errno == EADDRINUSE ? connectToRunningCopy(name, appId) : NativeWindow::none;
}

// The claim: the running copy's token, or none when this process is the
// running copy now (or plays without one).
NativeWindow claim(const std::string& appId) {
  const std::string folder = claimFolder(appId);
  if (folder.empty()) {
    say("no private folder for the one-copy lock (XDG_RUNTIME_DIR, or HOME's cache folder): a second start runs a "
        "second copy");
    return NativeWindow::none;
  }
  const std::string lockPath = folder + "/" + appId + ".lock";
  const std::string socketPath = folder + "/" + appId + ".socket";
  if (!fitsSocketAddress(socketPath)) return claimByAbstractSocket(appId);
  // A copy that ends removes its lock while holding it: a lock taken on a
  // file that is gone (or replaced) by then is no claim, so the claim is
  // tried again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_uid != geteuid() || !S_ISREG(opened.st_mode)) {
      if (fd >= 0) close(fd);
      break;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool held = errno == EWOULDBLOCK;
      close(fd);
      if (held) return connectToRunningCopy(socketPath, appId);
      break;
    }
    struct stat named {};
    if (stat(lockPath.c_str(), &named) != 0 || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev) {
      close(fd);
      continue;
    }
    lockFd = fd;
    claimedLock = lockPath;
    std::atexit(removeClaim);
    if (!listenAt(socketPath)) say("cannot listen at " + socketPath + ": a second start will not bring this copy back");
    return NativeWindow::none;
  }
  say("the one-copy lock " + lockPath + " cannot be used (another account's file?): the claim is made by a socket "
      "of this user's instead");
  return claimByAbstractSocket(appId);
}

// A token from the compositor for activating the app id's window, made for
// `surface` with the last input serial where given; empty when the
// compositor offers no activation or does not answer in time.
std::string requestToken(const std::string& appId, wl_surface* surface) {
  State& s = wl();
  if (!s.activation) return {};
  std::string token;
  bool done = false;
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(s.activation);
  struct Result {
    std::string* token;
    bool* done;
  } result{&token, &done};
  static const xdg_activation_token_v1_listener listener = {
      [](void* data, xdg_activation_token_v1*, const char* value) {
        auto* r = static_cast<Result*>(data);
        *r->token = value ? value : "";
        *r->done = true;
      }};
  xdg_activation_token_v1_add_listener(request, &listener, &result);
  if (!appId.empty()) xdg_activation_token_v1_set_app_id(request, appId.c_str());
  if (surface) {
    xdg_activation_token_v1_set_surface(request, surface);
    if (s.seat && lastInputSerial()) xdg_activation_token_v1_set_serial(request, lastInputSerial(), s.seat);
  }
  xdg_activation_token_v1_commit(request);
  const std::int64_t deadline = monotonicNs() + tokenWaitNs;
  while (!done && monotonicNs() < deadline) pumpEvents(deadline);
  xdg_activation_token_v1_destroy(request);
  return validToken(token) ? token : std::string();
}

void activateMain(const std::string& token) {
  State& s = wl();
  Window* main = mainWindow();
  if (!s.activation || !main || token.empty()) return;
  xdg_activation_v1_activate(s.activation, token.c_str(), main->surface);
  wl_display_flush(s.display);
}

void ownTokenDone(void*, xdg_activation_token_v1* request, const char* token) {
  if (token && validToken(token)) activateMain(token);
  xdg_activation_token_v1_destroy(request);
}
const xdg_activation_token_v1_listener ownTokenListener = {ownTokenDone};

// Asks for a token of the main window's own and activates it with the token
// when it comes (this runs inside the event wait, which must not wait again).
void activateMainLater() {
  State& s = wl();
  Window* main = mainWindow();
  if (!s.activation || !main) return;
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(s.activation);
  xdg_activation_token_v1_add_listener(request, &ownTokenListener, nullptr);
  if (!main->appId.empty()) xdg_activation_token_v1_set_app_id(request, main->appId.c_str());
  xdg_activation_token_v1_set_surface(request, main->surface);
  if (s.seat && lastInputSerial()) xdg_activation_token_v1_set_serial(request, lastInputSerial(), s.seat);
  xdg_activation_token_v1_commit(request);
  wl_display_flush(s.display);
}

void handleOutcome(const copy_requests::Outcome& outcome) {
  if (!outcome.activate) return;
  // Without a token of the second copy's, one of our own may still do.
  if (outcome.token.empty())
    activateMainLater();
  else
    activateMain(outcome.token);
}

void acceptClients() {
  for (;;) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The folder is the user's own; the peer is checked all the same (an
    // abstract socket has no folder at all).
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        !clients.admit(fd, peer.uid, geteuid(), monotonicNs()))
      close(fd);
  }
}

// Reads what a client sent; true when it is finished with.
bool readClient(int fd) {
  char buffer[256];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const copy_requests::Outcome outcome = clients.received(fd, buffer, static_cast<std::size_t>(n));
      handleOutcome(outcome);
      if (outcome.finished) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    // Hung up before its line was whole, or failed: nothing is acted on.
    clients.hungUp(fd);
    return true;
  }
}

}  // namespace

NativeWindow findRunningCopy(const std::string& appId) {
  if (lockFd >= 0 || listenFd >= 0) return NativeWindow::none;  // this process is the running copy
  if (appId.empty() || appId.find('/') != std::string::npos) return NativeWindow::none;
  return claim(appId);
}

bool activate(NativeWindow window) {
  if (window == runningCopyToken()) {
    if (runningCopy.fd < 0) return false;
    // A launcher hands the token for the new start in the environment; the
    // token is for one use only.
    std::string token;
    if (const char* given = std::getenv("XDG_ACTIVATION_TOKEN"); given && validToken(given)) token = given;
    unsetenv("XDG_ACTIVATION_TOKEN");
    if (token.empty()) token = requestToken(runningCopy.appId, nullptr);
    const std::string line = "activate" + (token.empty() ? std::string() : " " + token) + "\n";
    const bool sent = send(runningCopy.fd, line.data(), line.size(), MSG_NOSIGNAL) ==
                      static_cast<ssize_t>(line.size());
    close(runningCopy.fd);
    runningCopy.fd = -1;
    return sent;
  }
  Window* w = findWindow(window);
  if (!w) return false;
  activateMain(requestToken(w->appId, w->surface));
  return true;
}

void instancePollFds(std::vector<int>* fds) {
  if (listenFd >= 0) fds->push_back(listenFd);
  for (int fd : clients.keys()) fds->push_back(fd);
}

void serviceInstanceSocket(const std::vector<int>& readyFds) {
  if (listenFd < 0 && clients.size() == 0) return;
  const auto ready = [&](int fd) { return std::find(readyFds.begin(), readyFds.end(), fd) != readyFds.end(); };
  if (listenFd >= 0 && ready(listenFd)) acceptClients();
  for (int fd : clients.keys())
    if (ready(fd) && readClient(fd)) close(fd);
  for (int fd : clients.expire(monotonicNs())) close(fd);
}

}  // namespace wayland
