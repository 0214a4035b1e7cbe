// The running copy's reading of the single-copy socket's requests: which
// lines ask for activation, and how clients are let in, read and dropped.
#include <gtest/gtest.h>

#include <string>

#include "platform/src/wayland/copy_requests.h"

namespace {

using wayland::copy_requests::activationToken;
using wayland::copy_requests::Clients;

TEST(CopyRequests, OnlyActivateWithAValidTokenOrNoneIsARequest) {
  struct Case {
    std::string line;
    bool request;
    std::string token;
  };
  const Case cases[] = {
      {"activate", true, ""},
      {"activate abc_123:XYZ", true, "abc_123:XYZ"},
      {"activate ", true, ""},
      {"activate  two", false, ""},           // a space in the token
      {"activate a b", false, ""},
      {"activatex", false, ""},
      {"Activate", false, ""},
      {"raise", false, ""},
      {"", false, ""},
      {std::string("activate a\0b", 12), false, ""},  // a NUL in the token
      {"activate " + std::string(256, 'x'), true, std::string(256, 'x')},
      {"activate " + std::string(257, 'x'), false, ""},
      {"activate \x7f", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.line + "\"");
    const std::optional<std::string> token = activationToken(c.line);
    EXPECT_EQ(token.has_value(), c.request);
    if (token) {
      EXPECT_EQ(*token, c.token);
    }
  }
}

TEST(CopyRequests, AWholeLineInAnyChunksIsActedOnOnceAndNothingElseIs) {
  Clients clients;
  ASSERT_TRUE(clients.admit(5, 1000, 1000, 0));
  EXPECT_FALSE(clients.received(5, "activ", 5).finished);
  EXPECT_FALSE(clients.received(5, "ate tok", 7).finished);
  const wayland::copy_requests::Outcome done = clients.received(5, "en\nactivate x\n", 14);
  EXPECT_TRUE(done.finished);
  EXPECT_TRUE(done.activate);
  EXPECT_EQ(done.token, "token");
  // Done with: what it sends after is not heard.
  EXPECT_FALSE(clients.received(5, "activate\n", 9).activate);

  // A line that never ends, and one that is too long, are dropped unheard.
  ASSERT_TRUE(clients.admit(6, 1000, 1000, 0));
  EXPECT_FALSE(clients.received(6, "activate", 8).activate);
  clients.hungUp(6);
  EXPECT_EQ(clients.size(), 0u);
  ASSERT_TRUE(clients.admit(7, 1000, 1000, 0));
  const std::string flood(wayland::copy_requests::maximumLine + 1, 'a');
  const wayland::copy_requests::Outcome flooded = clients.received(7, flood.data(), flood.size());
  EXPECT_TRUE(flooded.finished);
  EXPECT_FALSE(flooded.activate);
}

TEST(CopyRequests, OnlyThisUsersClientsUpToTheLimitAndOnlyUntilTheirTimeIsUp) {
  Clients clients;
  EXPECT_FALSE(clients.admit(3, 0, 1000, 0)) << "a client of another user";
  for (int key = 10; key < 10 + static_cast<int>(wayland::copy_requests::maximumClients); ++key)
    EXPECT_TRUE(clients.admit(key, 1000, 1000, 0));
  EXPECT_FALSE(clients.admit(99, 1000, 1000, 0)) << "one more than the limit";
  EXPECT_TRUE(clients.expire(wayland::copy_requests::requestWaitNs - 1).empty());
  EXPECT_EQ(clients.expire(wayland::copy_requests::requestWaitNs).size(), wayland::copy_requests::maximumClients);
  EXPECT_EQ(clients.size(), 0u);
}

}  // namespace
