// A sound card for tests, as an ALSA I/O plugin: it plays in real time (its
// position follows the monotonic clock from the moment the stream starts)
// and appends to a file exactly the frames it has played, so frames that
// are dropped before their turn never reach the file. It takes signed
// 16-bit little-endian frames; put a plug in front of it for other formats.
// An underrun (the clock passing the last frame written) is reported as one.
//
//   pcm_type.pacedsink { lib "/path/libasound_module_pcm_pacedsink.so" }
//   pcm.sink { type pacedsink; file "/path/played.raw"; rate 48000; channels 2 }
//
// rate and channels are optional and fix what the card accepts (else 8000
// to 48000 Hz, one or two channels).
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace {

struct PacedSink {
  snd_pcm_ioplug_t io{};
  int fd = -1;
  int pollFd = -1;
  bool running = false;
  std::int64_t startNs = 0;
  snd_pcm_uframes_t recorded = 0;  // frames since the prepare that are in the file
};

std::int64_t nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

PacedSink* sinkOf(snd_pcm_ioplug_t* io) { return static_cast<PacedSink*>(io->private_data); }

// Frames played since the start, by the clock.
snd_pcm_uframes_t clockFrames(const PacedSink* s) {
  const std::int64_t elapsed = nowNs() - s->startNs;
  return static_cast<snd_pcm_uframes_t>(elapsed * static_cast<std::int64_t>(s->io.rate) / 1000000000);
}

// Appends the written frames from s->recorded up to upTo to the file.
void record(PacedSink* s, snd_pcm_uframes_t upTo) {
  const snd_pcm_channel_area_t* areas = snd_pcm_ioplug_mmap_areas(&s->io);
  const std::size_t frameBytes = s->io.channels * 2;
  const auto* base = static_cast<const char*>(areas[0].addr) + areas[0].first / 8;
  while (s->recorded < upTo) {
    const snd_pcm_uframes_t offset = s->recorded % s->io.buffer_size;
    snd_pcm_uframes_t run = s->io.buffer_size - offset;
    if (run > upTo - s->recorded) run = upTo - s->recorded;
    const char* p = base + offset * (areas[0].step / 8);
    std::size_t left = run * frameBytes;
    while (left > 0) {
      const ssize_t n = write(s->fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    s->recorded += run;
  }
}

int sinkStart(snd_pcm_ioplug_t* io) {
  PacedSink* s = sinkOf(io);
  s->running = true;
  s->startNs = nowNs();
  return 0;
}

// Records what was played up to now and reports the position in the buffer,
// or an underrun once the clock has passed the last frame written.
snd_pcm_sframes_t sinkPointer(snd_pcm_ioplug_t* io) {
  PacedSink* s = sinkOf(io);
  if (!s->running) return static_cast<snd_pcm_sframes_t>(s->recorded % io->buffer_size);
  const snd_pcm_uframes_t written = io->appl_ptr;
  const snd_pcm_uframes_t played = clockFrames(s);
  if (played > written) {
    record(s, written);
    s->running = false;
    return -EPIPE;
  }
  record(s, played);
  return static_cast<snd_pcm_sframes_t>(played % io->buffer_size);
}

int sinkStop(snd_pcm_ioplug_t* io) {
  PacedSink* s = sinkOf(io);
  if (s->running) {
    const snd_pcm_uframes_t played = clockFrames(s);
    record(s, played < io->appl_ptr ? played : io->appl_ptr);
  }
  s->running = false;
  return 0;
}

int sinkPrepare(snd_pcm_ioplug_t* io) {
  PacedSink* s = sinkOf(io);
  s->running = false;
  s->recorded = 0;
  return 0;
}

int sinkClose(snd_pcm_ioplug_t* io) {
  PacedSink* s = sinkOf(io);
  if (s->fd >= 0) close(s->fd);
  if (s->pollFd >= 0) close(s->pollFd);
  delete s;
  return 0;
}

const snd_pcm_ioplug_callback_t sinkCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = sinkStart;
  c.stop = sinkStop;
  c.pointer = sinkPointer;
  c.prepare = sinkPrepare;
  c.close = sinkClose;
  return c;
}();

int setConstraints(snd_pcm_ioplug_t* io, long rate, long channels) {
  static const unsigned accesses[] = {SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, accesses);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (err >= 0)
    err = channels > 0 ? snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS,
                                                         static_cast<unsigned>(channels),
                                                         static_cast<unsigned>(channels))
                       : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
  if (err >= 0)
    err = rate > 0 ? snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, static_cast<unsigned>(rate),
                                                     static_cast<unsigned>(rate))
                   : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256, 1024 * 1024);
  return err;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(pacedsink) {
  (void)root;
  std::string file;
  long rate = 0;
  long channels = 0;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0)
      continue;
    if (std::strcmp(id, "file") == 0) {
      const char* value;
      if (snd_config_get_string(n, &value) < 0) return -EINVAL;
      file = value;
    } else if (std::strcmp(id, "rate") == 0) {
      if (snd_config_get_integer(n, &rate) < 0) return -EINVAL;
    } else if (std::strcmp(id, "channels") == 0) {
      if (snd_config_get_integer(n, &channels) < 0) return -EINVAL;
    } else {
      return -EINVAL;
    }
  }
  if (file.empty() || stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;

  auto* s = new (std::nothrow) PacedSink;
  if (!s) return -ENOMEM;
  s->fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  s->pollFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->fd < 0 || s->pollFd < 0) {
    const int err = -errno;
    if (s->fd >= 0) close(s->fd);
    if (s->pollFd >= 0) close(s->pollFd);
    delete s;
    return err;
  }
  s->io.version = SND_PCM_IOPLUG_VERSION;
  s->io.name = "paced sink";
  s->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC;
  s->io.mmap_rw = 1;
  s->io.poll_fd = s->pollFd;
  s->io.poll_events = POLLOUT;
  s->io.callback = &sinkCallbacks;
  s->io.private_data = s;
  int err = snd_pcm_ioplug_create(&s->io, name, stream, mode);
  if (err < 0) {
    close(s->fd);
    close(s->pollFd);
    delete s;
    return err;
  }
  err = setConstraints(&s->io, rate, channels);
  if (err < 0) {
    snd_pcm_ioplug_delete(&s->io);  // closes through sinkClose
    return err;
  }
  *pcmp = s->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(pacedsink)

}  // extern "C"
