// The running copy's side of the single-copy socket, apart from the socket
// calls: which second copies are let in, how each one's request line is
// read, and what a finished line asks for. (wayland_instance.cpp does the
// socket calls; the fuzz target drives this alone.)
//
// A client is let in only when its peer credentials name this user, and
// while fewer than maximumClients are pending. Its one request is a line,
// "activate\n" or "activate TOKEN\n": only a whole line is acted on; a line
// longer than maximumLine, a client that hangs up before its newline, and
// one that takes longer than requestWait are dropped without being acted on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wayland::copy_requests {

constexpr std::size_t maximumLine = 512;
constexpr std::size_t maximumToken = 256;
constexpr std::size_t maximumClients = 8;
constexpr std::int64_t requestWaitNs = 1'000'000'000;

// A token is the compositor's opaque text: printable, no spaces, short.
bool validToken(std::string_view token);

// What a whole line (without its newline) asks for: the activation token
// (empty where the second copy had none); nullopt for anything else.
std::optional<std::string> activationToken(std::string_view line);

struct Outcome {
  bool finished = false;  // the client is done with: close it
  bool activate = false;  // its line asked for activation
  std::string token;      // with this token (may be empty)
};

class Clients {
 public:
  // Whether a client that just connected is let in (kept by its key).
  bool admit(int key, uid_t peer, uid_t self, std::int64_t nowNs);
  // Bytes that arrived from a client let in; its outcome.
  Outcome received(int key, const char* data, std::size_t length);
  // The client hung up (or its connection failed): it is dropped.
  void hungUp(int key);
  // The clients that took too long, dropped; their keys, to close.
  std::vector<int> expire(std::int64_t nowNs);
  std::vector<int> keys() const;
  std::size_t size() const { return clients_.size(); }

 private:
  struct Client {
    int key;
    std::string received;
    std::int64_t deadlineNs;
  };
  std::vector<Client> clients_;
};

}  // namespace wayland::copy_requests
