/*
 * Gathers each pending client's bytes until they make a line, and turns that line into at most one
 * activation. admit starts a record, received fills it, and hungUp or expire removes one that
 * never finished. A record is erased in the same call that reports it finished or late, so its key
 * can then be admitted again.
 */
#include "copy_requests.h"

#include <algorithm>

namespace wayland::copy_requests {

bool validToken(std::string_view token) {
  if (token.size() > maximumToken) return false;
  // Bytes from 0x80 up fail whether char is signed (negative) or unsigned; an empty token passes.
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::optional<std::string> activationToken(std::string_view line) {
  constexpr std::string_view verb = "activate";
  if (!line.starts_with(verb)) return std::nullopt;
  std::string_view token = line.substr(verb.size());
  if (!token.empty()) {
    // "activated" stops here, while "activate " leaves an empty token, the same as plain
    // "activate".
    if (token[0] != ' ') return std::nullopt;
    token.remove_prefix(1);
  }
  if (!validToken(token)) return std::nullopt;
  return std::string(token);
}

bool Clients::admit(int key, uid_t peer, uid_t self, std::int64_t nowNs) {
  if (peer != self || clients_.size() >= maximumClients) return false;
  if (std::any_of(clients_.begin(), clients_.end(), [key](const Client& c) { return c.key == key; })) return false;
  // The deadline is set once; later bytes do not extend it.
  clients_.push_back(Client{key, {}, nowNs + requestWaitNs});
  return true;
}

Outcome Clients::received(int key, const char* data, std::size_t length) {
  Outcome outcome;
  auto it = std::find_if(clients_.begin(), clients_.end(), [key](const Client& c) { return c.key == key; });
  if (it == clients_.end()) {
    outcome.finished = true;
    return outcome;
  }
  // Never more than a line's worth is kept, however much arrives at once.
  const std::size_t room = maximumLine + 1 - std::min(it->received.size(), maximumLine + 1);
  // The extra byte is for the newline: a 512-byte line has it at index 512, while 513 bytes
  // without one end the client.
  it->received.append(data, std::min(length, room));
  const std::size_t end = it->received.find('\n');
  if (end != std::string::npos && end <= maximumLine) {
    if (std::optional<std::string> token = activationToken(std::string_view(it->received).substr(0, end))) {
      outcome.activate = true;
      outcome.token = std::move(*token);
    }
    // A whole line that asks for nothing valid also finishes the client.
    outcome.finished = true;
  } else if (it->received.size() > maximumLine) {
    outcome.finished = true;
  }
  if (outcome.finished) clients_.erase(it);
  return outcome;
}

void Clients::hungUp(int key) {
  std::erase_if(clients_, [key](const Client& c) { return c.key == key; });
}

std::vector<int> Clients::expire(std::int64_t nowNs) {
  std::vector<int> gone;
  std::erase_if(clients_, [&](const Client& c) {
    const bool late = nowNs >= c.deadlineNs;
    if (late) gone.push_back(c.key);
    return late;
  });
  return gone;
}

std::vector<int> Clients::keys() const {
  std::vector<int> out;
  for (const Client& c : clients_) out.push_back(c.key);
  return out;
}

}  // namespace wayland::copy_requests
