// The choice of the display backend, made once for the process.
#include "backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "posix/error_output.h"
#include "posix/program_path.h"

namespace {

// The backends of this build, in order of preference: Wayland where the
// session names a compositor, else X11 (also the one that says what is
// missing when neither display is named).
const std::vector<const Backend*>& knownBackends() {
  static const std::vector<const Backend*> known = {&waylandBackend, &x11Backend};
  return known;
}

bool environmentHas(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// One line on standard error naming the display that could not be opened, so
// that a start from a terminal without a usable display does not end unexplained.
void reportNoDisplay(const Backend& tried, const std::string& display) {
  const std::string program = programName();
  if (!display.empty())
    writeError("%s: cannot open display \"%s\"\n", program.c_str(), display.c_str());
  else
    writeError("%s: cannot open display: %s is not set\n", program.c_str(), tried.displayVariable);
}

const Backend* connectFirst() {
#ifdef PLATFORM_BACKEND_VARIABLE
  const char* forced = std::getenv(PLATFORM_BACKEND_VARIABLE);
#else
  const char* forced = nullptr;
#endif
  const std::vector<const Backend*> order = backendOrder(knownBackends(), forced, environmentHas);
  std::string firstDisplay;
  for (std::size_t i = 0; i < order.size(); ++i) {
    std::string display;
    if (order[i]->connect(&display)) return order[i];
    if (i == 0) firstDisplay = display;
  }
  if (!order.empty()) reportNoDisplay(*order.front(), firstDisplay);
  return nullptr;
}

}  // namespace

std::vector<const Backend*> backendOrder(const std::vector<const Backend*>& known, const char* forced,
                                         bool (*isSet)(const char* variable)) {
  std::vector<const Backend*> order;
  for (const Backend* b : known)
    if (forced && *forced && std::strcmp(b->name, forced) == 0) order.push_back(b);
  for (const Backend* b : known)
    if (std::find(order.begin(), order.end(), b) == order.end() && isSet(b->displayVariable))
      order.push_back(b);
  if (order.empty() && !known.empty()) order.push_back(known.back());
  return order;
}

const Backend* backend() {
  static const Backend* chosen = connectFirst();
  return chosen;
}

std::string applicationId(const std::string& className) {
#ifdef PLATFORM_APP_ID
  (void)className;
  return PLATFORM_APP_ID;
#else
  return className;
#endif
}
