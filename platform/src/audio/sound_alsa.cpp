// ALSA's "default" PCM, on the sound thread, where there is no sound server.
//
// The PCM is opened on the first sound, in non-blocking mode, with the
// sound's own format (the plug layer that "default" normally is converts it
// for the hardware) and a buffer big enough to take the whole sound in one
// write, so nothing has to feed it later. Starting a sound drops whatever is
// still playing, so a new sound cuts the old one off. Where there is no
// device the sound is skipped silently: the open is tried again on a later
// sound, not before soundRetryIntervalNs, and ALSA's own error printing is off.
// Where libasound itself is missing, every sound is skipped so.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <vector>

#include "posix/clock.h"
#include "posix/system_library.h"
#include "sound_output.h"

namespace {

constexpr const char* deviceName = "default";
// The buffer holds at least this much, so that a short sound goes to the
// device in one non-blocking write.
constexpr unsigned minBufferUs = 150000;
// The most buffer asked for; a longer sound is cut to what the buffer holds.
constexpr unsigned maxBufferUs = 2000000;
// The period (and the least the device is asked to wake for): at least
// 1024 frames at 48 kHz, the period a sound server such as PipeWire runs its
// graph at by default. A sound server that takes its latency from the
// client's period (PipeWire's ALSA plugin) then keeps its own, instead of
// waking every client less often (and playing late) or more often than it
// would without the game.
constexpr std::uint64_t periodFramesAt48k = 1024;

// The calls of libasound used here, loaded on the first sound that needs
// them (the program is not linked with it): a game that never plays on ALSA
// never has it in the process, and one without it plays silently.
struct AlsaCalls {
  decltype(&snd_lib_error_set_handler) libErrorSetHandler;
  decltype(&snd_config_update_free_global) configUpdateFreeGlobal;
  decltype(&snd_pcm_open) pcmOpen;
  decltype(&snd_pcm_close) pcmClose;
  decltype(&snd_pcm_prepare) pcmPrepare;
  decltype(&snd_pcm_drop) pcmDrop;
  decltype(&snd_pcm_writei) pcmWritei;
  decltype(&snd_pcm_hw_params_malloc) pcmHwParamsMalloc;
  decltype(&snd_pcm_hw_params_free) pcmHwParamsFree;
  decltype(&snd_pcm_hw_params_copy) pcmHwParamsCopy;
  decltype(&snd_pcm_hw_params_any) pcmHwParamsAny;
  decltype(&snd_pcm_hw_params_set_access) pcmHwParamsSetAccess;
  decltype(&snd_pcm_hw_params_set_format) pcmHwParamsSetFormat;
  decltype(&snd_pcm_hw_params_set_channels) pcmHwParamsSetChannels;
  decltype(&snd_pcm_hw_params_set_rate_resample) pcmHwParamsSetRateResample;
  decltype(&snd_pcm_hw_params_set_rate) pcmHwParamsSetRate;
  decltype(&snd_pcm_hw_params_set_buffer_time_min) pcmHwParamsSetBufferTimeMin;
  decltype(&snd_pcm_hw_params_set_buffer_time_near) pcmHwParamsSetBufferTimeNear;
  decltype(&snd_pcm_hw_params_set_period_size_min) pcmHwParamsSetPeriodSizeMin;
  decltype(&snd_pcm_hw_params_set_period_size_near) pcmHwParamsSetPeriodSizeNear;
  decltype(&snd_pcm_hw_params) pcmHwParams;
  decltype(&snd_pcm_hw_params_get_buffer_size) pcmHwParamsGetBufferSize;
  decltype(&snd_pcm_hw_params_get_period_size) pcmHwParamsGetPeriodSize;
  decltype(&snd_pcm_sw_params_malloc) pcmSwParamsMalloc;
  decltype(&snd_pcm_sw_params_free) pcmSwParamsFree;
  decltype(&snd_pcm_sw_params_current) pcmSwParamsCurrent;
  decltype(&snd_pcm_sw_params_set_start_threshold) pcmSwParamsSetStartThreshold;
  decltype(&snd_pcm_sw_params_set_stop_threshold) pcmSwParamsSetStopThreshold;
  decltype(&snd_pcm_sw_params_set_avail_min) pcmSwParamsSetAvailMin;
  decltype(&snd_pcm_sw_params) pcmSwParams;
};
AlsaCalls alsa{};

// Whether libasound is loaded, loading it on the first call.
bool alsaLoaded() {
  static const bool loaded = [] {
#define ALSA_CALL(member, function) libraryCall<decltype(&function)>(#function, alsa.member)
    return loadSystemLibrary("libasound.so.2", {
      ALSA_CALL(libErrorSetHandler, snd_lib_error_set_handler),
      ALSA_CALL(configUpdateFreeGlobal, snd_config_update_free_global),
      ALSA_CALL(pcmOpen, snd_pcm_open),
      ALSA_CALL(pcmClose, snd_pcm_close),
      ALSA_CALL(pcmPrepare, snd_pcm_prepare),
      ALSA_CALL(pcmDrop, snd_pcm_drop),
      ALSA_CALL(pcmWritei, snd_pcm_writei),
      ALSA_CALL(pcmHwParamsMalloc, snd_pcm_hw_params_malloc),
      ALSA_CALL(pcmHwParamsFree, snd_pcm_hw_params_free),
      ALSA_CALL(pcmHwParamsCopy, snd_pcm_hw_params_copy),
      ALSA_CALL(pcmHwParamsAny, snd_pcm_hw_params_any),
      ALSA_CALL(pcmHwParamsSetAccess, snd_pcm_hw_params_set_access),
      ALSA_CALL(pcmHwParamsSetFormat, snd_pcm_hw_params_set_format),
      ALSA_CALL(pcmHwParamsSetChannels, snd_pcm_hw_params_set_channels),
      ALSA_CALL(pcmHwParamsSetRateResample, snd_pcm_hw_params_set_rate_resample),
      ALSA_CALL(pcmHwParamsSetRate, snd_pcm_hw_params_set_rate),
      ALSA_CALL(pcmHwParamsSetBufferTimeMin, snd_pcm_hw_params_set_buffer_time_min),
      ALSA_CALL(pcmHwParamsSetBufferTimeNear, snd_pcm_hw_params_set_buffer_time_near),
      ALSA_CALL(pcmHwParamsSetPeriodSizeMin, snd_pcm_hw_params_set_period_size_min),
      ALSA_CALL(pcmHwParamsSetPeriodSizeNear, snd_pcm_hw_params_set_period_size_near),
      ALSA_CALL(pcmHwParams, snd_pcm_hw_params),
      ALSA_CALL(pcmHwParamsGetBufferSize, snd_pcm_hw_params_get_buffer_size),
      ALSA_CALL(pcmHwParamsGetPeriodSize, snd_pcm_hw_params_get_period_size),
      ALSA_CALL(pcmSwParamsMalloc, snd_pcm_sw_params_malloc),
      ALSA_CALL(pcmSwParamsFree, snd_pcm_sw_params_free),
      ALSA_CALL(pcmSwParamsCurrent, snd_pcm_sw_params_current),
      ALSA_CALL(pcmSwParamsSetStartThreshold, snd_pcm_sw_params_set_start_threshold),
      ALSA_CALL(pcmSwParamsSetStopThreshold, snd_pcm_sw_params_set_stop_threshold),
      ALSA_CALL(pcmSwParamsSetAvailMin, snd_pcm_sw_params_set_avail_min),
      ALSA_CALL(pcmSwParams, snd_pcm_sw_params),
    }) != nullptr;
#undef ALSA_CALL
  }();
  return loaded;
}

// Parameter sets of the library's own size, given back to it when done.
struct HwParamsFree {
  void operator()(snd_pcm_hw_params_t* p) const { alsa.pcmHwParamsFree(p); }
};
struct SwParamsFree {
  void operator()(snd_pcm_sw_params_t* p) const { alsa.pcmSwParamsFree(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree>;
using SwParams = std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree>;
HwParams newHwParams() {
  snd_pcm_hw_params_t* p = nullptr;
  return HwParams(alsa.pcmHwParamsMalloc(&p) == 0 ? p : nullptr);
}
SwParams newSwParams() {
  snd_pcm_sw_params_t* p = nullptr;
  return SwParams(alsa.pcmSwParamsMalloc(&p) == 0 ? p : nullptr);
}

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
};

SoundDevice device;

// NOTE: ALSA prints its errors to stderr by default (a missing card gives a
// screenful); a game without a sound card is normal and must stay quiet.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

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
  if (device.pcm) alsa.pcmClose(device.pcm);
  device.pcm = nullptr;
  device.format = SND_PCM_FORMAT_UNKNOWN;
  device.channels = 0;
  device.rate = 0;
  device.requestedBufferUs = 0;
  device.bufferFrames = 0;
  device.periodFrames = 0;
}

// Sets the open PCM to the format, with a buffer of at least bufferUs where
// the device allows it. False when the device cannot take the format.
bool configurePcm(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned channels, unsigned rate,
                  unsigned bufferUs, snd_pcm_uframes_t* bufferFrames, snd_pcm_uframes_t* periodFrames) {
  const HwParams hwRoom = newHwParams();
  const HwParams withLeastRoom = newHwParams();
  const SwParams swRoom = newSwParams();
  snd_pcm_hw_params_t* hw = hwRoom.get();
  snd_pcm_hw_params_t* withLeast = withLeastRoom.get();
  snd_pcm_sw_params_t* sw = swRoom.get();
  if (!hw || !withLeast || !sw) return false;
  if (alsa.pcmHwParamsAny(pcm, hw) < 0) return false;
  if (alsa.pcmHwParamsSetAccess(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0) return false;
  if (alsa.pcmHwParamsSetFormat(pcm, hw, format) < 0) return false;
  if (alsa.pcmHwParamsSetChannels(pcm, hw, channels) < 0) return false;
  alsa.pcmHwParamsSetRateResample(pcm, hw, 1);
  // The exact rate or none: a near rate would change the pitch.
  if (alsa.pcmHwParamsSetRate(pcm, hw, rate, 0) < 0) return false;
  // At least the sound's length where the device can, else as close as it gets.
  unsigned minTime = bufferUs;
  alsa.pcmHwParamsSetBufferTimeMin(pcm, hw, &minTime, nullptr);
  unsigned bufferTime = bufferUs;
  if (alsa.pcmHwParamsSetBufferTimeNear(pcm, hw, &bufferTime, nullptr) < 0) return false;
  // The period's frames at this rate, rounded up; where the device cannot,
  // whatever period it takes near that.
  snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>((periodFramesAt48k * rate + 47999) / 48000);
  int dir = 0;
  snd_pcm_uframes_t least = period;
  alsa.pcmHwParamsCopy(withLeast, hw);
  if (alsa.pcmHwParamsSetPeriodSizeMin(pcm, withLeast, &least, &dir) == 0) alsa.pcmHwParamsCopy(hw, withLeast);
  dir = 0;
  alsa.pcmHwParamsSetPeriodSizeNear(pcm, hw, &period, &dir);
  if (alsa.pcmHwParams(pcm, hw) < 0) return false;
  if (alsa.pcmHwParamsGetBufferSize(hw, bufferFrames) < 0 || *bufferFrames == 0) return false;
  if (alsa.pcmHwParamsGetPeriodSize(hw, periodFrames, nullptr) < 0 || *periodFrames == 0) return false;

  // Playback starts with the first frame written and stops (an underrun,
  // harmless here) once the sound has run out. The device is woken no more
  // than once a period.
  if (alsa.pcmSwParamsCurrent(pcm, sw) < 0) return false;
  alsa.pcmSwParamsSetStartThreshold(pcm, sw, 1);
  alsa.pcmSwParamsSetStopThreshold(pcm, sw, *bufferFrames);
  alsa.pcmSwParamsSetAvailMin(pcm, sw, *periodFrames);
  return alsa.pcmSwParams(pcm, sw) >= 0;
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

  alsa.libErrorSetHandler(ignoreAlsaError);
  snd_pcm_t* pcm = nullptr;
  if (alsa.pcmOpen(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    device.openFailed = true;
    device.retryAtNs = monotonicNs() + soundRetryIntervalNs;
    return nullptr;
  }
  snd_pcm_uframes_t bufferFrames = 0;
  snd_pcm_uframes_t periodFrames = 0;
  if (!configurePcm(pcm, format, channels, rate, bufferUs, &bufferFrames, &periodFrames)) {
    alsa.pcmClose(pcm);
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

// Writes the frames without waiting; after an underrun or a suspend since
// the prepare, prepares again and retries once. The frames written, or the error.
snd_pcm_sframes_t writeFrames(snd_pcm_t* pcm, const void* data, snd_pcm_uframes_t frames) {
  snd_pcm_sframes_t written = alsa.pcmWritei(pcm, data, frames);
  if (written == -EPIPE || written == -ESTRPIPE) {
    const int err = alsa.pcmPrepare(pcm);
    written = err < 0 ? err : alsa.pcmWritei(pcm, data, frames);
  }
  return written;
}

}  // namespace

bool alsaPlay(const WaveSound& wave) {
  snd_pcm_t* pcm = alsaLoaded() ? pcmFor(wave) : nullptr;
  if (!pcm) return false;
  alsa.pcmDrop(pcm);
  const int err = alsa.pcmPrepare(pcm);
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
  return true;
}

void alsaStop() {
  if (device.pcm) alsa.pcmDrop(device.pcm);
}

void alsaClose() {
  closePcm();
  device.openFailed = false;
  device.setupFailed = false;
  // The configuration is read again on the next open (where the library
  // was loaded: its calls are null until then).
  if (alsa.configUpdateFreeGlobal) alsa.configUpdateFreeGlobal();
}
