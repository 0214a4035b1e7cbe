// The order the display backends are tried in, from the variable that
// forces one and which displays the environment names.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/src/core/backend_choice.h"

namespace {

// Stands in for the environment. isSet receives just a variable's name, so the set it consults has
// to live outside it; the tests assign it before they call backendOrder, so one case's variables
// never reach the next.
std::set<std::string> setVariables;
bool isSet(const char* variable) { return setVariables.count(variable) > 0; }

// Joins the names with single spaces, so a whole order compares as one string, such as "wayland
// x11"; an empty order gives "".
std::string names(const std::vector<const Backend*>& order) {
  std::string out;
  for (const Backend* b : order) {
    if (!out.empty()) out += ' ';
    out += b->name;
  }
  return out;
}

TEST(BackendOrder, ForcedFirstThenTheNamedDisplaysThenTheLastAsAFallback) {
  Backend wayland{};
  wayland.name = "wayland";
  wayland.displayVariable = "WAYLAND_DISPLAY";
  Backend x11{};
  x11.name = "x11";
  x11.displayVariable = "DISPLAY";
  // The order here matters: with both variables set and nothing forced, the result follows this
  // list, and x11, being last, is the fallback when no variable is set.
  const std::vector<const Backend*> known = {&wayland, &x11};

  struct Case {
    const char* forced;
    std::set<std::string> variables;
    const char* order;
  };
  // A forced backend comes first even when its variable is unset: "x11" with only WAYLAND_DISPLAY
  // gives "x11 wayland". Forcing "wayland" with nothing set gives "wayland" alone, so the fallback
  // is not added behind a forced one. The empty string, "gdi" and "X11" match no name, case
  // included, and count as nothing forced.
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
  // With no variable set and the forced name absent from the list, the one known backend is still
  // returned as the fallback.
  setVariables.clear();
  EXPECT_EQ(names(backendOrder({&x11}, "wayland", isSet)), "x11") << "a build with X11 alone";
}

// The line when no display opens names every display tried, with its cause
// where the backend knows it, and the variables of the rest.
TEST(BackendMessages, NoDisplayNamesEachDisplayTriedAndTheVariablesNotSet) {
  Backend wayland{};
  wayland.name = "wayland";
  wayland.displayVariable = "WAYLAND_DISPLAY";
  wayland.displayKind = "Wayland";
  Backend x11{};
  x11.name = "x11";
  x11.displayVariable = "DISPLAY";
  x11.displayKind = "X";
  const std::vector<const Backend*> known = {&wayland, &x11};
  using Tried = std::vector<std::pair<const Backend*, ConnectFailure>>;
  struct Case {
    const char* what;
    Tried tried;
    const char* line;
  };
  // Each failure holds the display's name, then the cause, which may be empty. An empty display
  // name makes the variable count as not set, as in the first row. Displays appear in the order
  // tried, not in the order of the known list.
  const Case cases[] = {
      {"nothing named", {{&x11, {"", ""}}}, "cannot open a display: WAYLAND_DISPLAY and DISPLAY are not set"},
      {"no X server", {{&x11, {":4093", ""}}}, "cannot open the X display \":4093\"; WAYLAND_DISPLAY is not set"},
      {"both, a cause for one",
       {{&wayland, {"wayland-0", "XDG_RUNTIME_DIR is not set"}}, {&x11, {":4093", ""}}},
       "cannot open the Wayland display \"wayland-0\" (XDG_RUNTIME_DIR is not set) or the X display \":4093\""},
      {"X11 asked for, neither there",
       {{&x11, {":1", ""}}, {&wayland, {"wayland-1", "no compositor at /run/user/1000/wayland-1"}}},
       "cannot open the X display \":1\" or the Wayland display \"wayland-1\" (no compositor at "
       "/run/user/1000/wayland-1)"},
      {"Wayland alone", {{&wayland, {"wayland-0", "the compositor offers no xdg_wm_base"}}},
       "cannot open the Wayland display \"wayland-0\" (the compositor offers no xdg_wm_base); DISPLAY is not set"},
  };
  for (const Case& c : cases) EXPECT_EQ(noDisplayMessage(known, c.tried), c.line) << c.what;
}

TEST(BackendMessages, AForcingValueThatNamesNoBackendIsToldWithTheBackendsThereAre) {
  Backend wayland{};
  wayland.name = "wayland";
  Backend x11{};
  x11.name = "x11";
  const std::vector<const Backend*> known = {&wayland, &x11};
  EXPECT_EQ(unknownBackendMessage(known, "KWOMP_BACKEND", "bogus"),
            "KWOMP_BACKEND=\"bogus\" is not a backend (wayland or x11); trying the displays the environment names");
  EXPECT_EQ(unknownBackendMessage(known, "KWOMP_BACKEND", "X11"),
            "KWOMP_BACKEND=\"X11\" is not a backend (wayland or x11); trying the displays the environment names");
  // The cast gives the list one element type; a bare nullptr among the strings would not compile.
  // A null or empty value counts as nothing forced, so neither yields a message.
  for (const char* fine : {"x11", "wayland", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(unknownBackendMessage(known, "KWOMP_BACKEND", fine), "") << (fine ? fine : "(unset)");
}

}  // namespace
