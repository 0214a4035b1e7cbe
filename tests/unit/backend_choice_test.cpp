// The order the display backends are tried in, from the variable that
// forces one and which displays the environment names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/src/core/backend.h"

namespace {

std::set<std::string> setVariables;
bool isSet(const char* variable) { return setVariables.count(variable) > 0; }

std::string names(const std::vector<const Backend*>& order) {
  std::string out;
  for (const Backend* b : order) out += (out.empty() ? "" : " ") + std::string(b->name);
  return out;
}

TEST(BackendOrder, ForcedFirstThenTheNamedDisplaysThenTheLastAsAFallback) {
  Backend wayland{};
  wayland.name = "wayland";
  wayland.displayVariable = "WAYLAND_DISPLAY";
  Backend x11{};
  x11.name = "x11";
  x11.displayVariable = "DISPLAY";
  const std::vector<const Backend*> known = {&wayland, &x11};

  struct Case {
    const char* forced;
    std::set<std::string> variables;
    const char* order;
  };
  const Case cases[] = {
      {nullptr, {}, "x11"},
      {nullptr, {"DISPLAY"}, "x11"},
      {nullptr, {"WAYLAND_DISPLAY"}, "wayland"},
      {nullptr, {"DISPLAY", "WAYLAND_DISPLAY"}, "wayland x11"},
      {"x11", {"DISPLAY", "WAYLAND_DISPLAY"}, "x11 wayland"},
      {"x11", {"WAYLAND_DISPLAY"}, "x11 wayland"},
      {"wayland", {"DISPLAY"}, "wayland x11"},
      {"wayland", {}, "wayland"},
      {"", {"DISPLAY"}, "x11"},
      {"gdi", {"DISPLAY"}, "x11"},
      {"X11", {"WAYLAND_DISPLAY"}, "wayland"},
  };
  for (const Case& c : cases) {
    setVariables = c.variables;
    EXPECT_EQ(names(backendOrder(known, c.forced, isSet)), c.order)
        << "forced " << (c.forced ? c.forced : "(none)") << ", " << c.variables.size() << " displays named";
  }
  setVariables.clear();
  EXPECT_EQ(names(backendOrder({&x11}, "wayland", isSet)), "x11") << "a build with X11 alone";
}

}  // namespace
