#include "chain.h"

#include <cstdio>
#include <cstring>

#include "system.h"

namespace tilt {
namespace {

// Null counts as empty text. A length equal to capacity is refused, since the terminator needs a
// byte: capacity 4 takes "abc" but not "abcd". On failure out is left as it was.
bool copyText(char* out, std::size_t capacity, const char* text) {
  const std::size_t length = text ? std::strlen(text) : 0;
  if (length >= capacity) return false;
  if (length) std::memcpy(out, text, length);
  out[length] = '\0';
  return true;
}

void closeActive(SensorState& state) {
  if (state.source) state.source->close(state.open);
  state.source = nullptr;
}

// Opens the first source that the choice takes and that works.
const TiltSource* openSource(SensorState& state) {
  // An empty argument is passed as null, which makes the IIO and evdev openers search their
  // directory instead of opening one given path.
  const char* argument = state.argument[0] ? state.argument : nullptr;
  for (const TiltSource& row : tiltSources()) {
    if (choiceTakes(state.choice, row) && row.open(state.open, state.places, argument)) return &row;
  }
  return nullptr;
}

bool samePassedOver(const PassedOver& a, const PassedOver& b) {
  return a.error == b.error && std::strcmp(a.device, b.device) == 0 &&
         std::strcmp(a.part, b.part) == 0;
}

// Tells which device refused its reads while a source was chosen, and what
// is used instead; once, not at every look that meets it again.
void tellPassedOver(SensorState& state) {
  const PassedOver& passed = state.open.passedOver;
  if (!passed.error) {
    // The told refusal is forgotten only once a source opens without one, so that a later refusal
    // is told again.
    if (state.source) state.toldPassedOver = PassedOver{};
    return;
  }
  // The same refusal is told again when the source used instead has changed, because the message
  // names that source.
  if (samePassedOver(state.toldPassedOver, passed) && state.toldWith == state.source) return;
  state.toldPassedOver = passed;
  state.toldWith = state.source;
  const char* reason = std::strerror(passed.error);
  if (state.source) {
    tellLine("HTCSensorSDK: %s: %s refused (%s); using %s", passed.device, passed.part, reason,
             state.source->describe(state.open));
  } else if (state.choice.mode == SourceChoice::Automatic) {
    tellLine("HTCSensorSDK: %s: %s refused (%s); no other tilt source works, the tilt reads 0 "
             "until one does",
             passed.device, passed.part, reason);
  } else {
    tellLine("HTCSensorSDK: %s: %s refused (%s); the tilt reads 0 until it can be read",
             passed.device, passed.part, reason);
  }
}

void attemptOpen(SensorState& state, long long now) {
  // openIio notes a refusal only when none is noted yet, so one left from the previous attempt
  // would hide a new one.
  state.open.passedOver = PassedOver{};
  state.source = openSource(state);
  // Set on success too; readSensor looks at it only while no source is open.
  state.nextAttemptMs = now + retryIntervalMs;
  tellPassedOver(state);
}

ReadStatus readActive(SensorState& state, Tilt* tilt) {
  if (!state.source) {
    *tilt = Tilt{};
    return ReadStatus::Broken;
  }
  return state.source->read(state.open, tilt);
}

// What the open source is, kept for a message told once it is closed.
struct Description {
  char text[PATH_MAX + 64] = {};
};
Description describeOpen(const SensorState& state) {
  Description description;
  if (state.source) {
    std::snprintf(description.text, sizeof description.text, "%s",
                  state.source->describe(state.open));
  }
  return description;
}

// Opens the first source that works, as when none is open; in the
// automatic choice a source found so is told.
void openAny(SensorState& state, long long now) {
  attemptOpen(state, now);
  if (state.source && state.choice.mode == SourceChoice::Automatic) {
    tellLine("HTCSensorSDK: the tilt comes from %s now", state.source->describe(state.open));
  }
}

// After a device came or went: takes the first source that the table puts
// before the open one and that opens now. The open source stays open until
// another has opened, so a device that fails to open changes nothing.
void takeBetterSource(SensorState& state, long long now) {
  if (!state.source) {
    openAny(state, now);
    return;
  }
  for (const TiltSource& row : tiltSources()) {
    if (&row == state.source) return;
    if (!row.automatic) continue;
    state.candidate = SourceState{};
    if (!row.open(state.candidate, state.places, nullptr)) continue;
    const Description was = describeOpen(state);
    closeActive(state);
    state.open = state.candidate;
    state.source = &row;
    tellLine("HTCSensorSDK: the tilt comes from %s now, not from %s",
             row.describe(state.open), was.text);
    return;
  }
}

}  // namespace

void startSensor(SensorState& state, const char* sourceText, const char* iioRoot,
                 const char* inputDirectory) {
  stopSensor(state);
  state.choice = parseSourceChoice(sourceText);
  if (!copyText(state.argument, sizeof state.argument, state.choice.argument))
    state.choice.mode = SourceChoice::Invalid;
  // The argument pointed into the caller's text; from here on it is the copy.
  state.choice.argument = nullptr;
  // A value that is not understood is told and passed over, as if unset.
  if (state.choice.mode == SourceChoice::Invalid) {
    tellLine("HTCSensorSDK: KWOMP_TILT_SOURCE=\"%s\" is not a tilt source (%s); using the first "
             "source that works",
             sourceText ? sourceText : "", sourceTextsAccepted());
    state.choice = SourceChoice{};
    state.argument[0] = '\0';
  }
  // Folders too long to hold: no source can be found there.
  if (!copyText(state.places.iioRoot, sizeof state.places.iioRoot,
                iioRoot && *iioRoot ? iioRoot : defaultIioRoot) ||
      !copyText(state.places.inputDirectory, sizeof state.places.inputDirectory,
                inputDirectory && *inputDirectory ? inputDirectory : defaultInputDirectory)) {
    state.choice.mode = SourceChoice::Invalid;
    return;
  }
  // A named source stays whatever comes: only the automatic choice follows devices.
  if (state.choice.mode == SourceChoice::Automatic) startWatch(state.watch, state.places);
  attemptOpen(state, monotonicMs());
  // A device passed over has been told already, with its reason.
  if (!state.source && state.choice.mode == SourceChoice::Named && !state.open.passedOver.error) {
    // Evdev devices are most often unreadable for want of the group.
    const bool inputDevices = std::strcmp(state.choice.name, "evdev") == 0;
    tellLine("HTCSensorSDK: the tilt source \"%s\" cannot be opened%s; the tilt reads 0 until it "
             "can",
             sourceText ? sourceText : "",
             inputDevices ? " (reading /dev/input needs membership of the input group)" : "");
  }
}

ReadStatus readSensor(SensorState& state, Tilt* tilt, std::uint8_t* kind) {
  *tilt = Tilt{};
  *kind = HTC_SOURCE_NONE;
  if (state.choice.mode == SourceChoice::Invalid) return ReadStatus::Idle;
  long long now = 0;
  // One read of the watch, which has nothing to say on almost every call.
  if (devicesChanged(state.watch, state.places)) {
    now = monotonicMs();
    takeBetterSource(state, now);
  }
  if (!state.source) {
    now = now ? now : monotonicMs();
    if (now < state.nextAttemptMs) return ReadStatus::Idle;
    openAny(state, now);
    if (!state.source) return ReadStatus::Idle;
  }
  ReadStatus status = readActive(state, tilt);
  if (status == ReadStatus::Broken) {
    const Description was = describeOpen(state);
    closeActive(state);
    now = now ? now : monotonicMs();
    if (state.choice.mode == SourceChoice::Automatic) {
      // Hand over at once to the next source that works.
      attemptOpen(state, now);
      status = state.source ? readActive(state, tilt) : ReadStatus::Idle;
      if (status == ReadStatus::Broken) closeActive(state);
      if (state.source) {
        tellLine("HTCSensorSDK: %s is gone; the tilt comes from %s now", was.text,
                 state.source->describe(state.open));
      } else {
        tellLine("HTCSensorSDK: %s is gone; no other tilt source works, the tilt reads 0 until "
                 "one does",
                 was.text);
      }
    } else {
      state.nextAttemptMs = now + retryIntervalMs;
    }
    if (status == ReadStatus::Broken) {
      *tilt = Tilt{};
      return ReadStatus::Idle;
    }
  }
  *kind = state.source ? state.source->kind : HTC_SOURCE_NONE;
  return status;
}

bool rumbleSensor(SensorState& state) {
  return state.source && state.source->rumble && state.source->rumble(state.open);
}

void stopSensor(SensorState& state) {
  closeActive(state);
  stopWatch(state.watch);
  state.nextAttemptMs = 0;
}

}  // namespace tilt
