// A touch screen for one Wayland client of a headless compositor that has
// none: sits between the client and the compositor, passes every message on
// as it is, and adds a touch device to the seat that only this client sees.
//
//   kwomp_touch_proxy LISTEN_SOCKET COMPOSITOR_SOCKET COMMAND_FIFO
//
// It listens at LISTEN_SOCKET (a client's WAYLAND_DISPLAY may name it) and,
// for the first client that connects, connects to COMPOSITOR_SOCKET. Lines
// read from COMMAND_FIFO act on the client's touch device, in surface units
// of the client's last xdg surface:
//   down X Y     a finger goes down
//   motion X Y   it moves
//   up           it is lifted
//   cancel       the compositor takes the touch for a gesture of its own
// Each is followed by wl_touch.frame. It ends when either side hangs up.
//
// What it changes on the wire: the seat's capabilities event gains touch;
// the client's wl_seat.get_touch (which the compositor, having no touch
// device, would answer with a protocol error) goes on as wl_display.sync
// with the same new id, so that the compositor's object ids stay in step,
// and what the compositor sends for that callback (done, delete_id) and what
// the client sends on its touch object (release) are dropped.
//
// The wire format: each message is its object id, then (size << 16 |
// opcode), both 32-bit in host order, then its arguments padded to 4 bytes;
// file descriptors travel beside the bytes (SCM_RIGHTS).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t displayId = 1;
constexpr std::uint32_t seatTouch = 4;  // WL_SEAT_CAPABILITY_TOUCH

// What is known of the client's objects.
std::uint32_t registryId = 0;
std::map<std::uint32_t, std::string> bound;  // id -> interface, from wl_registry.bind
std::uint32_t touchId = 0;
std::uint32_t surfaceId = 0;
std::uint32_t serial = 0x70000000;

struct Stream {
  int from = -1, to = -1;
  std::vector<std::uint8_t> bytes;  // read, not yet passed on
  std::vector<int> fds;             // received, not yet passed on
};

std::uint32_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t w = 0;
  std::memcpy(&w, b.data() + at, 4);
  return w;
}

void putWord(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t w) { std::memcpy(b.data() + at, &w, 4); }

bool sendAll(int fd, const std::uint8_t* data, std::size_t size, std::vector<int>& fds) {
  while (size > 0) {
    iovec io{const_cast<std::uint8_t*>(data), size};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    std::vector<char> control;
    if (!fds.empty()) {
      control.resize(CMSG_SPACE(fds.size() * sizeof(int)));
      msg.msg_control = control.data();
      msg.msg_controllen = control.size();
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
      std::memcpy(CMSG_DATA(c), fds.data(), fds.size() * sizeof(int));
    }
    const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) return false;
    for (int f : fds) close(f);
    fds.clear();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads what has arrived, with its descriptors; false when the side hung up.
bool receive(Stream& s) {
  std::uint8_t buffer[65536];
  char control[CMSG_SPACE(28 * sizeof(int))];
  iovec io{buffer, sizeof buffer};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  const ssize_t n = recvmsg(s.from, &msg, MSG_CMSG_CLOEXEC);
  if (n <= 0) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int f = -1;
      std::memcpy(&f, CMSG_DATA(c) + i * sizeof(int), sizeof f);
      s.fds.push_back(f);
    }
  }
  s.bytes.insert(s.bytes.end(), buffer, buffer + n);
  return true;
}

// A string argument at `at`: its text, and where the next argument starts.
std::string stringAt(const std::vector<std::uint8_t>& m, std::size_t at, std::size_t* next) {
  const std::uint32_t length = word(m, at);
  *next = at + 4 + ((length + 3) & ~3u);
  return length ? std::string(reinterpret_cast<const char*>(m.data() + at + 4), length - 1) : std::string();
}

// A request from the client: noted, rewritten or dropped (false).
bool clientMessage(std::vector<std::uint8_t>& m) {
  const std::uint32_t object = word(m, 0);
  const std::uint32_t opcode = word(m, 4) & 0xFFFF;
  if (object == displayId && opcode == 1) registryId = word(m, 8);  // get_registry
  if (object == registryId && opcode == 0) {                         // bind(name, interface, version, id)
    std::size_t next = 0;
    const std::string interface = stringAt(m, 12, &next);
    bound[word(m, next + 4)] = interface;
  }
  const auto it = bound.find(object);
  const std::string interface = it == bound.end() ? "" : it->second;
  if (interface == "xdg_wm_base" && opcode == 2) surfaceId = word(m, 12);  // get_xdg_surface(id, surface)
  if (interface == "wl_seat" && opcode == 2) {                             // get_touch(id)
    touchId = word(m, 8);
    putWord(m, 0, displayId);
    putWord(m, 4, (12u << 16) | 0);  // wl_display.sync(id)
  }
  return !(touchId && object == touchId);
}

// An event from the compositor: rewritten or dropped (false).
bool compositorMessage(std::vector<std::uint8_t>& m) {
  const std::uint32_t object = word(m, 0);
  const std::uint32_t opcode = word(m, 4) & 0xFFFF;
  const auto it = bound.find(object);
  if (it != bound.end() && it->second == "wl_seat" && opcode == 0) putWord(m, 8, word(m, 8) | seatTouch);
  if (touchId && object == touchId) return false;                                     // the callback's done
  if (touchId && object == displayId && opcode == 1 && word(m, 8) == touchId) return false;  // its delete_id
  return true;
}

// Passes on every whole message that has arrived.
bool pass(Stream& s, bool (*filter)(std::vector<std::uint8_t>&)) {
  std::vector<std::uint8_t> out;
  std::size_t at = 0;
  while (s.bytes.size() - at >= 8) {
    const std::size_t size = word(s.bytes, at + 4) >> 16;
    if (size < 8) return false;
    if (s.bytes.size() - at < size) break;
    std::vector<std::uint8_t> m(s.bytes.begin() + at, s.bytes.begin() + at + size);
    if (filter(m)) out.insert(out.end(), m.begin(), m.end());
    at += size;
  }
  s.bytes.erase(s.bytes.begin(), s.bytes.begin() + at);
  // Descriptors go with the bytes of the message they came with, or earlier.
  if (out.empty()) return true;
  return sendAll(s.to, out.data(), out.size(), s.fds);
}

std::uint32_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

void addEvent(std::vector<std::uint8_t>& out, std::uint32_t opcode, const std::vector<std::uint32_t>& args) {
  const std::size_t at = out.size();
  out.resize(at + 8 + 4 * args.size());
  putWord(out, at, touchId);
  putWord(out, at + 4, static_cast<std::uint32_t>((8 + 4 * args.size()) << 16) | opcode);
  for (std::size_t i = 0; i < args.size(); ++i) putWord(out, at + 8 + 4 * i, args[i]);
}

std::uint32_t fixed(double value) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 256)); }

// One command line: the touch events it stands for, then a frame.
void command(const std::string& line, int client) {
  if (!touchId || !surfaceId) {
    std::fprintf(stderr, "touch_proxy: no touch device or surface yet for \"%s\"\n", line.c_str());
    return;
  }
  std::istringstream in(line);
  std::string verb;
  double x = 0, y = 0;
  in >> verb >> x >> y;
  std::vector<std::uint8_t> out;
  if (verb == "down") addEvent(out, 0, {++serial, nowMs(), surfaceId, 0, fixed(x), fixed(y)});
  else if (verb == "up") addEvent(out, 1, {++serial, nowMs(), 0});
  else if (verb == "motion") addEvent(out, 2, {nowMs(), 0, fixed(x), fixed(y)});
  else if (verb == "cancel") addEvent(out, 4, {});
  else return;
  if (verb != "cancel") addEvent(out, 3, {});  // frame
  std::vector<int> none;
  sendAll(client, out.data(), out.size(), none);
}

// A stream socket and the address of `path`; -1 when the path does not fit.
int socketFor(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return -1;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int listenAt(const std::string& path) {
  sockaddr_un address;
  const int fd = socketFor(path, &address);
  unlink(path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0) return -1;
  return fd;
}

int connectTo(const std::string& path) {
  sockaddr_un address;
  const int fd = socketFor(path, &address);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: kwomp_touch_proxy LISTEN_SOCKET COMPOSITOR_SOCKET COMMAND_FIFO\n");
    return 2;
  }
  const int listener = listenAt(argv[1]);
  // Opened for writing too, so the fifo never reads as ended between writers.
  const int commands = open(argv[3], O_RDWR | O_CLOEXEC);
  if (listener < 0 || commands < 0) {
    std::perror("touch_proxy");
    return 1;
  }
  const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  const int compositor = connectTo(argv[2]);
  if (client < 0 || compositor < 0) {
    std::perror("touch_proxy");
    return 1;
  }
  Stream up{client, compositor, {}, {}};
  Stream down{compositor, client, {}, {}};
  std::string pending;
  for (;;) {
    pollfd fds[] = {{client, POLLIN, 0}, {compositor, POLLIN, 0}, {commands, POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) continue;
    if (fds[0].revents && (!receive(up) || !pass(up, clientMessage))) return 0;
    if (fds[1].revents && (!receive(down) || !pass(down, compositorMessage))) return 0;
    if (fds[2].revents) {
      char text[256];
      const ssize_t n = read(commands, text, sizeof text);
      if (n > 0) pending.append(text, static_cast<std::size_t>(n));
      for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
        command(pending.substr(0, end), client);
        pending.erase(0, end + 1);
      }
    }
  }
}
