// One copy of the program per user and session. A Wayland client cannot see
// other clients' windows, so the running copy holds a lock and a socket in
// XDG_RUNTIME_DIR, named from the program's app id:
//
//   APPID.lock      flock()ed for the life of the running copy: the claim.
//                   The kernel lets go of it when the process ends however
//                   it ends, so a crashed copy leaves no claim behind.
//   APPID.socket    where a second copy asks the running one to come to the
//                   front: one line, "activate TOKEN\n", TOKEN being an
//                   xdg_activation_v1 token (or empty where there is none).
//
// The copy that takes the lock removes a stale socket left by a crashed copy
// and listens; a copy that finds the lock held connects (waiting briefly for
// a copy that started at the same moment to listen), so copies started
// together settle on one.
//
// The app id is the core's applicationId() for the window class.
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

#include "wayland_internal.h"

namespace {

// How long a second copy waits for a running copy that holds the lock to
// listen, and for an activation token from the compositor.
constexpr std::int64_t connectWaitNs = 2'000'000'000;
constexpr std::int64_t tokenWaitNs = 1'000'000'000;
// A request longer than this, or one that stays unfinished this long, is dropped.
constexpr std::size_t maximumRequest = 512;
constexpr std::int64_t requestWaitNs = 1'000'000'000;
constexpr std::size_t maximumPendingClients = 8;

struct Client {
  int fd;
  std::string received;
  std::int64_t deadlineNs;
};

int lockFd = -1;
int listenFd = -1;
std::vector<Client> clients;

// The running copy as the second copy sees it: the connection to its socket.
struct RunningCopy {
  int fd = -1;
  std::string appId;
};
alignas(8) RunningCopy runningCopy;

HWND runningCopyHandle() { return reinterpret_cast<HWND>(&runningCopy); }

// "$XDG_RUNTIME_DIR/APPID" plus the suffix; empty when there is no runtime
// folder or the path does not fit a socket address.
std::string runtimePath(const std::string& appId, const char* suffix) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/' || appId.empty() || appId.find('/') != std::string::npos) return {};
  std::string path = std::string(runtime) + "/" + appId + suffix;
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return {};
  return path;
}

sockaddr_un socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int connectTo(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = socketAddress(path);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool listenAt(const std::string& path) {
  unlink(path.c_str());  // what is there was left by a copy that is gone
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const sockaddr_un address = socketAddress(path);
  const mode_t mask = umask(0077);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  umask(mask);
  if (!bound || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  listenFd = fd;
  return true;
}

// A token is the compositor's opaque text: printable, no spaces, short.
bool validToken(const std::string& token) {
  if (token.size() > 256) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// A token from the compositor for activating the app id's window, made for
// `surface` with the last input serial where given; empty when the
// compositor offers no activation or does not answer in time.
std::string requestToken(const std::string& appId, wl_surface* surface) {
  WaylandState& s = wl();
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
  const std::int64_t deadline = monotonicNowNs() + tokenWaitNs;
  while (!done && monotonicNowNs() < deadline) pumpEvents(deadline);
  xdg_activation_token_v1_destroy(request);
  return validToken(token) ? token : std::string();
}

void activateMain(const std::string& token) {
  WaylandState& s = wl();
  WaylandWindow* main = mainWindow();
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
  WaylandState& s = wl();
  WaylandWindow* main = mainWindow();
  if (!s.activation || !main) return;
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(s.activation);
  xdg_activation_token_v1_add_listener(request, &ownTokenListener, nullptr);
  if (!main->appId.empty()) xdg_activation_token_v1_set_app_id(request, main->appId.c_str());
  xdg_activation_token_v1_set_surface(request, main->surface);
  if (s.seat && lastInputSerial()) xdg_activation_token_v1_set_serial(request, lastInputSerial(), s.seat);
  xdg_activation_token_v1_commit(request);
  wl_display_flush(s.display);
}

// Acts on a finished request line from a second copy.
void handleRequest(const std::string& line) {
  const std::string verb = "activate";
  if (line.compare(0, verb.size(), verb) != 0) return;
  std::string token = line.substr(verb.size());
  if (!token.empty() && token[0] != ' ') return;
  if (!token.empty()) token.erase(0, 1);
  if (!validToken(token)) return;
  // Without a token of the second copy's, one of our own may still do.
  if (token.empty())
    activateMainLater();
  else
    activateMain(token);
}

void acceptClients() {
  for (;;) {
    const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // Only this user can reach the runtime folder; the peer is checked all
    // the same, since the socket outlives any folder permission mistakes.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != geteuid() ||
        clients.size() >= maximumPendingClients) {
      close(fd);
      continue;
    }
    clients.push_back(Client{fd, {}, monotonicNowNs() + requestWaitNs});
  }
}

// Reads what a client sent; true when it is finished with (its line was
// handled, it hung up, or it sent too much).
bool readClient(Client& c) {
  char buffer[256];
  for (;;) {
    const ssize_t n = read(c.fd, buffer, sizeof buffer);
    if (n > 0) {
      c.received.append(buffer, static_cast<std::size_t>(n));
      const std::size_t end = c.received.find('\n');
      if (end != std::string::npos) {
        handleRequest(c.received.substr(0, end));
        return true;
      }
      if (c.received.size() > maximumRequest) return true;
      continue;
    }
    if (n == 0) {
      // A request without its newline is taken as it is.
      if (!c.received.empty()) handleRequest(c.received);
      return true;
    }
    return errno != EAGAIN && errno != EINTR;
  }
}

}  // namespace

HWND waylandFindRunningCopy(const std::string& className, const std::string&) {
  if (lockFd >= 0) return nullptr;  // this process is the running copy
  const std::string appId = applicationId(className);
  const std::string lockPath = runtimePath(appId, ".lock");
  const std::string socketPath = runtimePath(appId, ".socket");
  if (lockPath.empty() || socketPath.empty()) return nullptr;
  const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd = fd;
    listenAt(socketPath);
    return nullptr;
  }
  const bool held = errno == EWOULDBLOCK;
  close(fd);
  if (!held) return nullptr;
  // Another copy holds the claim; it may be a moment from listening.
  const std::int64_t deadline = monotonicNowNs() + connectWaitNs;
  int connection = connectTo(socketPath);
  while (connection < 0 && monotonicNowNs() < deadline) {
    usleep(10000);
    connection = connectTo(socketPath);
  }
  if (runningCopy.fd >= 0) close(runningCopy.fd);
  runningCopy.fd = connection;
  runningCopy.appId = appId;
  return runningCopyHandle();
}

bool waylandActivate(HWND handle) {
  handle = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(handle) & ~std::uintptr_t{1});
  if (handle == runningCopyHandle()) {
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
  WaylandWindow* w = findWindow(handle);
  if (!w) return false;
  activateMain(requestToken(w->appId, w->surface));
  return true;
}

void instancePollFds(std::vector<int>* fds) {
  if (listenFd >= 0) fds->push_back(listenFd);
  for (const Client& c : clients) fds->push_back(c.fd);
}

void serviceInstanceSocket(const std::vector<int>& readyFds) {
  if (listenFd < 0 && clients.empty()) return;
  if (listenFd >= 0 && std::find(readyFds.begin(), readyFds.end(), listenFd) != readyFds.end()) acceptClients();
  const std::int64_t now = monotonicNowNs();
  std::erase_if(clients, [&](Client& c) {
    const bool ready = std::find(readyFds.begin(), readyFds.end(), c.fd) != readyFds.end();
    const bool finished = (ready && readClient(c)) || now > c.deadlineNs;
    if (finished) close(c.fd);
    return finished;
  });
}
