// Haptic bumps through feedbackd's TriggerFeedback(app_id, event, hints,
// timeout), on the bus thread.
#include "haptics.h"

#include <dbus/dbus.h>

#include <atomic>

#include "session/bus.h"

namespace {

using sessionbus::dbus;

constexpr const char* feedbackName = "org.sigxcpu.Feedback";
constexpr const char* feedbackPath = "/org/sigxcpu/Feedback";
constexpr const char* feedbackInterface = "org.sigxcpu.Feedback";
constexpr const char* bumpEvent = "button-pressed";
// The highest feedback level the bump may use: vibration and LED, no sound.
constexpr const char* bumpProfile = "quiet";
// -1: each feedback of the event runs once.
constexpr dbus_int32_t runOnce = -1;
// A bump that has not been answered by then is given up on.
constexpr int callTimeoutMs = 2000;

// Set on the window thread when a bump is handed over, cleared by the bus
// thread when it takes it: bumps in between are one bump.
std::atomic<bool> bumpQueued{false};

// The bus thread's own.
bool bumpOnItsWay = false;
bool serviceMissing = false;
int ownerWatch = 0;

// Listens for the service appearing on the bus after it was found missing.
void waitForService() {
  if (ownerWatch) return;
  ownerWatch = sessionbus::watchSignals(
      std::string("type='signal',sender='") + DBUS_SERVICE_DBUS + "',interface='" + DBUS_INTERFACE_DBUS +
          "',member='NameOwnerChanged',arg0='" + feedbackName + "'",
      [](DBusMessage* signal) {
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (!dbus().messageIsSignal(signal, DBUS_INTERFACE_DBUS, "NameOwnerChanged") ||
            !dbus().messageGetArgs(signal, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &oldOwner,
                                   DBUS_TYPE_STRING, &newOwner, DBUS_TYPE_INVALID) ||
            std::string(name) != feedbackName || !*newOwner)
          return;
        serviceMissing = false;
        sessionbus::unwatchSignals(ownerWatch);
        ownerWatch = 0;
      });
}

void sendBump(const std::string& appId) {
  bumpQueued = false;
  if (!sessionbus::connection() || bumpOnItsWay || serviceMissing) return;
  DBusMessage* call = dbus().messageNewMethodCall(feedbackName, feedbackPath, feedbackInterface, "TriggerFeedback");
  if (!call) return;
  // The bus takes only valid UTF-8.
  const char* app = sessionbus::busTakesString(appId) ? appId.c_str() : "";
  const char* event = bumpEvent;
  DBusMessageIter args;
  dbus().messageIterInitAppend(call, &args);
  if (!dbus().messageIterAppendBasic(&args, DBUS_TYPE_STRING, &app) ||
      !dbus().messageIterAppendBasic(&args, DBUS_TYPE_STRING, &event) ||
      !sessionbus::appendStringOptions(&args, {{"profile", bumpProfile}}) ||
      !dbus().messageIterAppendBasic(&args, DBUS_TYPE_INT32, &runOnce)) {
    dbus().messageUnref(call);
    return;
  }
  bumpOnItsWay = true;
  sessionbus::call(call, callTimeoutMs, [](DBusMessage*, const std::string& error) {
    bumpOnItsWay = false;
    if (error == DBUS_ERROR_SERVICE_UNKNOWN || error == DBUS_ERROR_NAME_HAS_NO_OWNER) {
      serviceMissing = true;
      waitForService();
    }
  });
}

}  // namespace

void playHapticBump(const std::string& appId) {
  if (bumpQueued.exchange(true)) return;
  sessionbus::post([appId] { sendBump(appId); });
}
