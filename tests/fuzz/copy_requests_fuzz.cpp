// Fuzzes the running copy's reading of the single-copy socket: second
// copies (of this user's or another user's) connect, send bytes in any
// chunks, hang up, or take their time, in any order. Checked against a
// plain model of each client's bytes:
// - a client of another user is never let in, and never more than the
//   pending limit are;
// - an activation comes only from a client let in, only for its first
//   whole line within the length limit, and only when that line is
//   "activate" or "activate TOKEN" with a valid token, which is the token
//   acted on; such a line is always acted on;
// - an unfinished line is never acted on, whether the client hangs up, is
//   too long or takes too long; a client is done with once acted on.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/src/wayland/copy_requests.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "copy_requests fuzz: %s\n", what);
  std::abort();
}

constexpr uid_t self = 1000;

struct Model {
  std::string bytes;  // everything it sent while let in
};

// What the first whole line of `bytes` asks for, by the rules above.
bool expectedActivation(const std::string& bytes, std::string* token) {
  const std::size_t end = bytes.find('\n');
  if (end == std::string::npos || end > wayland::copy_requests::maximumLine) return false;
  const std::string line = bytes.substr(0, end);
  std::string rest;
  if (line == "activate") {
    rest.clear();
  } else if (line.rfind("activate ", 0) == 0) {
    rest = line.substr(9);
  } else {
    return false;
  }
  if (rest.size() > wayland::copy_requests::maximumToken) return false;
  for (char c : rest)
    if (c <= ' ' || c >= 0x7F) return false;
  *token = rest;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  wayland::copy_requests::Clients clients;
  std::map<int, Model> admitted;
  std::int64_t now = 0;
  int nextKey = 3;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0: {  // a second copy connects
        const bool sameUser = in.ConsumeBool();
        const int key = nextKey++;
        const bool let = clients.admit(key, sameUser ? self : self + 1, self, now);
        if (let && !sameUser) fault("a client of another user was let in");
        if (let && admitted.size() >= wayland::copy_requests::maximumClients) fault("more clients than the limit");
        if (sameUser && !let && admitted.size() < wayland::copy_requests::maximumClients) fault("a client was refused");
        if (let) admitted[key] = Model{};
        break;
      }
      case 1: {  // bytes from a client (one that was never let in, too)
        if (admitted.empty() && in.ConsumeBool()) {
          const std::string bytes = in.ConsumeRandomLengthString(64);
          const wayland::copy_requests::Outcome outcome = clients.received(nextKey + 100, bytes.data(), bytes.size());
          if (outcome.activate || !outcome.finished) fault("a client that was not let in was heard");
          break;
        }
        if (admitted.empty()) break;
        auto it = admitted.begin();
        std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, admitted.size() - 1));
        const std::string bytes =
            in.ConsumeBool() ? in.ConsumeRandomLengthString(64) : in.ConsumeRandomLengthString(2048);
        it->second.bytes += bytes;
        const wayland::copy_requests::Outcome outcome = clients.received(it->first, bytes.data(), bytes.size());
        std::string token;
        const bool expected = expectedActivation(it->second.bytes, &token);
        if (outcome.activate != expected) fault(expected ? "a whole activate line was not acted on"
                                                         : "something other than a whole activate line was acted on");
        if (outcome.activate && outcome.token != token) fault("the token acted on is not the line's");
        if (expected && !outcome.finished) fault("a client acted on was kept");
        const bool tooLong = it->second.bytes.find('\n') == std::string::npos &&
                             it->second.bytes.size() > wayland::copy_requests::maximumLine;
        const bool whole = it->second.bytes.find('\n') != std::string::npos;
        if (outcome.finished != (whole || tooLong)) fault("a client was finished with at the wrong moment");
        if (outcome.finished) admitted.erase(it);
        break;
      }
      case 2: {  // a client hangs up
        if (admitted.empty()) break;
        auto it = admitted.begin();
        std::advance(it, in.ConsumeIntegralInRange<std::size_t>(0, admitted.size() - 1));
        clients.hungUp(it->first);
        admitted.erase(it);
        break;
      }
      case 3: {  // time passes
        now += in.ConsumeIntegralInRange<std::int64_t>(0, 400) * 1'000'000;
        for (int key : clients.expire(now)) {
          if (!admitted.count(key)) fault("a client that was not pending expired");
          admitted.erase(key);
        }
        break;
      }
      case 4:
        break;
    }
    if (clients.size() != admitted.size()) fault("the pending clients differ from the model's");
  }
  return 0;
}
