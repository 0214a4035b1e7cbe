// Which PULSE_SERVER values leave no server to reach, so that the sound
// thread need not load libpulse to find that out.
#include <gtest/gtest.h>

#include <string>

#include "platform/src/audio/sound_output.h"

namespace {

// Here only /run/there/native is there.
bool isThere(const std::string& path) { return path == "/run/there/native"; }

TEST(SoundServerNames, OnlySocketsOfThisMachineThatAreNotThere) {
  struct Case {
    const char* servers;
    bool noServer;
  };
  const Case cases[] = {
      {"/tmp/missing", true},
      {"unix:/tmp/missing", true},
      {"unix:/tmp/a /tmp/b", true},
      {"  unix:/tmp/a\t/tmp/b\n", true},
      {"{0123abcd}unix:/tmp/missing", true},
      {"/run/there/native", false},
      {"unix:/run/there/native", false},
      {"/tmp/missing unix:/run/there/native", false},
      {"/tmp/missing tcp:localhost:4713", false},
      {"tcp6:[::1]", false},
      {"speakers.local", false},
      {"unix:relative/path", false},
      {"{unclosed unix:/tmp/missing", false},
      {"", false},
      {"   ", false},
  };
  for (const Case& c : cases) EXPECT_EQ(namesOnlyAbsentSockets(c.servers, isThere), c.noServer) << '"' << c.servers << '"';
}

}  // namespace
