// The choice of the display backend, made once for the process.
#include "backend_choice.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "posix/output.h"
#include "posix/system_library.h"

namespace {

// The Wayland backend is a module of the program's own, beside it, loaded
// only when it is tried: a game on X11 never has the Wayland libraries
// (wayland-egl, wayland-cursor, xkbcommon) in its process. Its names are
// known here, so that the choice and the error line need no module.
constexpr const char* waylandModule = "kwomp-wayland.so";
constexpr const char* waylandTable = "waylandBackend";
const Backend waylandEntry = [] {
  Backend names{};
  names.name = "wayland";
  names.displayVariable = "WAYLAND_DISPLAY";
  names.displayKind = "Wayland";
  return names;
}();

// The backends of this build, in order of preference: Wayland where the
// session names a compositor, else X11 (also the one that says what is
// missing when neither display is named).
const std::vector<const Backend*>& knownBackends() {
  static const std::vector<const Backend*> known = {&waylandEntry, &x11Backend};
  return known;
}

// The table of a backend of knownBackends(): the Wayland module's, loaded
// now; null, with why in *failure, when the module does not load.
const Backend* tableOf(const Backend* b, ConnectFailure* failure) {
  if (b != &waylandEntry) return b;
  std::string error;
  const auto* table = static_cast<const Backend*>(programModuleSymbol(waylandModule, waylandTable, &error));
  if (table && std::strcmp(table->name, b->name) == 0) return table;
  const char* display = std::getenv(b->displayVariable);
  failure->display = display ? display : "";
  failure->cause = "the Wayland backend " + std::string(waylandModule) + " does not load" +
                   (error.empty() ? std::string() : ": " + error);
  return nullptr;
}

bool environmentHas(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

// "A", "A and B", "A, B and C".
std::string spokenList(const std::vector<std::string>& items, const char* last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? last : ", ";
    out += items[i];
  }
  return out;
}

const Backend* connectFirst() {
#ifdef PLATFORM_BACKEND_VARIABLE
  const char* variable = PLATFORM_BACKEND_VARIABLE;
  const char* forced = std::getenv(variable);
#else
  const char* variable = "";
  const char* forced = nullptr;
#endif
  const std::string unknown = unknownBackendMessage(knownBackends(), variable, forced);
  if (!unknown.empty()) tellError(unknown);
  std::vector<std::pair<const Backend*, ConnectFailure>> tried;
  for (const Backend* b : backendOrder(knownBackends(), forced, environmentHas)) {
    ConnectFailure failure;
    const Backend* table = tableOf(b, &failure);
    if (table && table->connect(&failure)) return table;
    tried.emplace_back(b, std::move(failure));
  }
  tellError(noDisplayMessage(knownBackends(), tried));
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

std::string noDisplayMessage(const std::vector<const Backend*>& known,
                             const std::vector<std::pair<const Backend*, ConnectFailure>>& tried) {
  std::vector<std::string> displays;
  std::vector<std::string> unset;
  for (const auto& [b, failure] : tried) {
    if (failure.display.empty()) continue;
    std::string part = std::string("the ") + b->displayKind + " display \"" + failure.display + "\"";
    if (!failure.cause.empty()) part += " (" + failure.cause + ")";
    displays.push_back(part);
  }
  // A backend not tried, or tried without a name, had its variable unset.
  for (const Backend* b : known) {
    const auto attempt = std::find_if(tried.begin(), tried.end(), [&](const auto& t) { return t.first == b; });
    if (attempt == tried.end() || attempt->second.display.empty()) unset.push_back(b->displayVariable);
  }
  const std::string notSet = unset.empty() ? ""
                             : spokenList(unset, " and ") + (unset.size() == 1 ? " is not set" : " are not set");
  if (displays.empty()) return "cannot open a display: " + notSet;
  return "cannot open " + spokenList(displays, " or ") + (notSet.empty() ? "" : "; " + notSet);
}

std::string unknownBackendMessage(const std::vector<const Backend*>& known, const char* variable,
                                  const char* forced) {
  if (!forced || !*forced) return "";
  std::vector<std::string> names;
  for (const Backend* b : known) {
    if (std::strcmp(b->name, forced) == 0) return "";
    names.push_back(b->name);
  }
  return std::string(variable) + "=\"" + forced + "\" is not a backend (" + spokenList(names, " or ") +
         "); trying the displays the environment names";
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
