// PlaySoundW over ALSA.
//
// A sound is a "WAVE" resource of the module, parsed once and remembered
// (the program plays the same short sound on every bounce, so a call after
// the first does no lookup and no allocation). It goes to ALSA's "default"
// PCM, opened on the first sound, in non-blocking mode, with the sound's own
// format (the plug layer that "default" normally is converts it for the
// hardware) and a buffer big enough to take the whole sound in one write.
// Starting a sound drops whatever is still playing, so a new sound cuts the
// old one off, and nothing here ever waits for the device. Where there is no
// device the sound is skipped silently: the open is not retried on every
// call, only after a quiet interval, and ALSA's own error printing is off.
#include "sound.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "clock.h"
#include "platform/win_resource.h"
#include "platform/win_sound.h"
#include "wave.h"

namespace {

constexpr DWORD supportedFlags = SND_ASYNC | SND_NODEFAULT | SND_RESOURCE | SND_PURGE;
constexpr const char* deviceName = "default";
// The buffer holds at least this much, so that a short sound goes to the
// device in one non-blocking write and nothing has to feed it later.
constexpr unsigned minBufferUs = 150000;
// The most buffer asked for; a longer sound is cut to what the buffer holds.
constexpr unsigned maxBufferUs = 2000000;
// The longest period asked for: the silence that may follow a sound.
constexpr unsigned maxPeriodUs = 40000;
// After the device failed to open, further sounds are skipped for this long
// before the next try (a sound server may start, a headset be plugged in).
constexpr std::int64_t reopenIntervalNs = 10 * std::int64_t{1000000000};
// Sounds remembered; beyond that a sound is looked up on every call.
constexpr std::size_t maxCachedSounds = 32;

// A sound resource as found and parsed on its first use.
struct CachedSound {
  HMODULE module;
  WORD id;            // an integer name, or 0 for a string name
  std::wstring text;  // a string name
  bool playable;      // found and well formed
  WaveSound wave;
};

// The one PCM and what it is set up for.
struct SoundDevice {
  snd_pcm_t* pcm = nullptr;
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  unsigned channels = 0;
  unsigned rate = 0;
  unsigned requestedBufferUs = 0;
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  std::vector<std::uint8_t> silence;  // one period of it, in the sound's format
  bool openFailed = false;            // no device: silent until retryAtNs
  std::int64_t retryAtNs = 0;
  bool setupFailed = false;  // the device refused the last format asked for
  snd_pcm_format_t failedFormat = SND_PCM_FORMAT_UNKNOWN;
  unsigned failedChannels = 0;
  unsigned failedRate = 0;
  bool exitHandlerSet = false;
};

std::vector<CachedSound> soundCache;
SoundDevice device;

// NOTE: ALSA prints its errors to stderr by default (a missing card gives a
// screenful); a game without a sound card is normal and must stay quiet.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

bool sameName(const CachedSound& s, HMODULE module, LPCWSTR name) {
  if (s.module != module) return false;
  if (IS_INTRESOURCE(name))
    return s.text.empty() && s.id == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  return s.id == 0 && s.text == name;
}

// Finds the "WAVE" resource and parses it.
CachedSound loadSound(HMODULE module, LPCWSTR name) {
  CachedSound s{module, 0, {}, false, {}};
  if (IS_INTRESOURCE(name))
    s.id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
  else
    s.text = name;
  HRSRC resource = FindResourceW(module, name, L"WAVE");
  if (!resource) return s;
  const void* data = LockResource(LoadResource(module, resource));
  const DWORD size = SizeofResource(module, resource);
  if (!data) return s;
  s.playable = parseWave(static_cast<const std::uint8_t*>(data), size, &s.wave) == WaveError::None;
  return s;
}

// The parsed sound for (module, name): from the cache, else looked up and
// remembered. The resource tables never change, so a missing or malformed
// sound is remembered too.
const CachedSound* findSound(HMODULE module, LPCWSTR name, CachedSound* uncached) {
  for (const CachedSound& s : soundCache)
    if (sameName(s, module, name)) return &s;
  if (soundCache.size() < maxCachedSounds) {
    soundCache.push_back(loadSound(module, name));
    return &soundCache.back();
  }
  *uncached = loadSound(module, name);
  return uncached;
}

snd_pcm_format_t pcmFormat(const WaveSound& wave) {
  return wave.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

// The buffer time that holds the whole sound, within the limits above.
unsigned bufferUsFor(const WaveSound& wave) {
  const std::uint64_t us =
      (static_cast<std::uint64_t>(wave.frames) * 1000000 + wave.samplesPerSec - 1) / wave.samplesPerSec;
  return static_cast<unsigned>(std::clamp<std::uint64_t>(us, minBufferUs, maxBufferUs));
}

void closePcm() {
  if (device.pcm) snd_pcm_close(device.pcm);
  device.pcm = nullptr;
  device.format = SND_PCM_FORMAT_UNKNOWN;
  device.channels = 0;
  device.rate = 0;
  device.requestedBufferUs = 0;
  device.bufferFrames = 0;
  device.periodFrames = 0;
}

void closeAtExit() { closeSoundDevice(); }

// Sets the open PCM to the format, with a buffer of at least bufferUs where
// the device allows it. False when the device cannot take the format.
bool configurePcm(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
                  unsigned bufferUs, snd_pcm_uframes_t* bufferFrames, snd_pcm_uframes_t* periodFrames) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (snd_pcm_hw_params_set_format(pcm, hw, format) < 0) return false;
  if (snd_pcm_hw_params_set_channels(pcm, hw, channels) < 0) return false;
  snd_pcm_hw_params_set_rate_resample(pcm, hw, 1);
  // The exact rate or none: a near rate would change the pitch.
  if (snd_pcm_hw_params_set_rate(pcm, hw, rate, 0) < 0) return false;
  // At least the sound's length where the device can, else as close as it gets.
  unsigned minTime = bufferUs;
  snd_pcm_hw_params_set_buffer_time_min(pcm, hw, &minTime, nullptr);
  unsigned bufferTime = bufferUs;
  if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr) < 0) return false;
  unsigned periodTime = std::min(bufferTime / 4, maxPeriodUs);
  snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr);
  if (snd_pcm_hw_params(pcm, hw) < 0) return false;
  if (snd_pcm_hw_params_get_buffer_size(hw, bufferFrames) < 0 || *bufferFrames == 0) return false;
  if (snd_pcm_hw_params_get_period_size(hw, periodFrames, nullptr) < 0 || *periodFrames == 0) return false;

  // Playback starts with the first frame written and stops (an underrun,
  // harmless here) once the sound has run out.
  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_sw_params_current(pcm, sw) < 0) return false;
  snd_pcm_sw_params_set_start_threshold(pcm, sw, 1);
  snd_pcm_sw_params_set_stop_threshold(pcm, sw, *bufferFrames);
  return snd_pcm_sw_params(pcm, sw) >= 0;
}

// The PCM set up for the sound's format, opened or reopened as needed; null
// where there is no device or it cannot take the format.
snd_pcm_t* pcmFor(const WaveSound& wave) {
  const snd_pcm_format_t format = pcmFormat(wave);
  const unsigned channels = wave.channels;
  const unsigned rate = wave.samplesPerSec;
  const unsigned bufferUs = bufferUsFor(wave);
  if (device.pcm && device.format == format && device.channels == channels && device.rate == rate &&
      device.requestedBufferUs >= bufferUs)
    return device.pcm;
  if (device.setupFailed && device.failedFormat == format && device.failedChannels == channels &&
      device.failedRate == rate)
    return nullptr;
  if (device.openFailed) {
    if (monotonicNs() < device.retryAtNs) return nullptr;
    device.openFailed = false;
  }
  closePcm();

  snd_lib_error_set_handler(ignoreAlsaError);
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    device.openFailed = true;
    device.retryAtNs = monotonicNs() + reopenIntervalNs;
    return nullptr;
  }
  if (!device.exitHandlerSet) device.exitHandlerSet = std::atexit(closeAtExit) == 0;
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  if (!configurePcm(pcm, format, channels, rate, bufferUs, &bufferFrames, &periodFrames)) {
    snd_pcm_close(pcm);
    device.setupFailed = true;
    device.failedFormat = format;
    device.failedChannels = channels;
    device.failedRate = rate;
    return nullptr;
  }
  device.setupFailed = false;
  device.pcm = pcm;
  device.format = format;
  device.channels = channels;
  device.rate = rate;
  device.requestedBufferUs = bufferUs;
  device.bufferFrames = bufferFrames;
  device.periodFrames = periodFrames;
  device.silence.assign(periodFrames * wave.blockAlign, format == SND_PCM_FORMAT_U8 ? 0x80 : 0);
  return pcm;
}

void stopSound() {
  if (device.pcm) snd_pcm_drop(device.pcm);
}

// Writes the frames without waiting; after an underrun or a suspend since
// the prepare, prepares again and retries once. The frames written, or the error.
snd_pcm_sframes_t writeFrames(snd_pcm_t* pcm, const void* data, snd_pcm_uframes_t frames) {
  snd_pcm_sframes_t written = snd_pcm_writei(pcm, data, frames);
  if (written == -EPIPE || written == -ESTRPIPE) {
    const int err = snd_pcm_prepare(pcm);
    written = err < 0 ? err : snd_pcm_writei(pcm, data, frames);
  }
  return written;
}

// Cuts off the sound playing and starts this one, without waiting.
void startSound(const WaveSound& wave) {
  if (wave.frames == 0) {
    stopSound();
    return;
  }
  snd_pcm_t* pcm = pcmFor(wave);
  if (!pcm) return;
  snd_pcm_drop(pcm);
  const int err = snd_pcm_prepare(pcm);
  const snd_pcm_uframes_t frames = std::min<snd_pcm_uframes_t>(wave.frames, device.bufferFrames);
  const snd_pcm_sframes_t written = err < 0 ? err : writeFrames(pcm, wave.samples, frames);
  if (written == static_cast<snd_pcm_sframes_t>(frames)) {
    // NOTE: a rate converter in the plug layer converts whole periods only and
    // keeps a last partial one until more comes or the stream is drained,
    // which never happens here; silence up to the period's end lets all of
    // the sound through.
    const snd_pcm_uframes_t pad = (device.periodFrames - frames % device.periodFrames) % device.periodFrames;
    if (pad > 0) writeFrames(pcm, device.silence.data(), pad);
  } else if (written < 0 && written != -EAGAIN) {
    // -EAGAIN: the device takes nothing just now; this sound is skipped.
    // Anything else means the device is gone: the next sound opens it again.
    closePcm();
  }
}

}  // namespace

BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags) {
  if (flags & ~supportedFlags) return FALSE;
  if (!sound || (flags & SND_PURGE)) {
    stopSound();
    return TRUE;
  }
  // Only sounds from resources, played asynchronously, are supported.
  if ((flags & SND_RESOURCE) != SND_RESOURCE || !(flags & SND_ASYNC)) return FALSE;
  CachedSound uncached;
  const CachedSound* s = findSound(module, sound, &uncached);
  if (!s->playable) return FALSE;
  // Where there is no device the sound is skipped; that is not a failure.
  startSound(s->wave);
  return TRUE;
}

void closeSoundDevice() {
  closePcm();
  device.openFailed = false;
  device.setupFailed = false;
  // The configuration is read again on the next open.
  snd_config_update_free_global();
}
