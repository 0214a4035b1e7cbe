// A running program that plays sounds through PlaySoundW, for the sound
// tests: it carries the test sounds as its own "WAVE" resources and runs the
// steps given on its command line, in order:
//   play:ID          PlaySoundW(ID, own module, SND_RESOURCE | SND_ASYNC)
//   flags:HEX:ID     PlaySoundW(ID, own module, HEX)
//   purge            PlaySoundW(null, own module, SND_PURGE)
//   stop             PlaySoundW(null, null, 0)
//   sleep:MS         Sleep(MS)
// and prints each call's result as "<step> -> <result>". It ends by returning
// from main, as the program does.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win_base.h"
#include "platform/win_resource.h"
#include "platform/win_sound.h"
#include "test_sounds.h"

namespace {

const std::vector<std::uint8_t> chirpWave = test_sounds::waveImage(test_sounds::chirp());
const std::vector<std::uint8_t> toneWave = test_sounds::waveImage(test_sounds::tone());
const std::vector<std::uint8_t> stereo8Wave = test_sounds::waveImage(test_sounds::stereo8());
const std::vector<std::uint8_t> malformedWave = test_sounds::waveImage(test_sounds::chirp(), 1);
const std::vector<std::uint8_t> emptyWave = test_sounds::waveImage(test_sounds::Sound{1, 11025, 16, {}});

const WCHAR waveType[] = L"WAVE";

ResourceEntry waveEntry(int id, const std::vector<std::uint8_t>& image) {
  return ResourceEntry{{0, waveType},
                       {static_cast<WORD>(id), nullptr},
                       LANG_ENGLISH_US,
                       image.data(),
                       static_cast<DWORD>(image.size())};
}

const ResourceEntry entries[] = {
    waveEntry(test_sounds::chirpId, chirpWave),     waveEntry(test_sounds::toneId, toneWave),
    waveEntry(test_sounds::stereo8Id, stereo8Wave), waveEntry(test_sounds::malformedId, malformedWave),
    waveEntry(test_sounds::emptyId, emptyWave),
};

LPCWSTR idName(const char* text) { return MAKEINTRESOURCEW(static_cast<WORD>(std::atoi(text))); }

}  // namespace

const ResourceTable moduleResources{entries, sizeof entries / sizeof entries[0]};

int main(int argc, char** argv) {
  const HMODULE self = GetModuleHandleW(nullptr);
  for (int i = 1; i < argc; ++i) {
    const char* step = argv[i];
    BOOL result;
    if (std::strncmp(step, "play:", 5) == 0) {
      result = PlaySoundW(idName(step + 5), self, SND_RESOURCE | SND_ASYNC);
    } else if (std::strncmp(step, "flags:", 6) == 0) {
      char* rest;
      const auto flags = static_cast<DWORD>(std::strtoul(step + 6, &rest, 16));
      if (*rest != ':') return 2;
      result = PlaySoundW(idName(rest + 1), self, flags);
    } else if (std::strcmp(step, "purge") == 0) {
      result = PlaySoundW(nullptr, self, SND_PURGE);
    } else if (std::strcmp(step, "stop") == 0) {
      result = PlaySoundW(nullptr, nullptr, 0);
    } else if (std::strncmp(step, "sleep:", 6) == 0) {
      Sleep(static_cast<DWORD>(std::atoi(step + 6)));
      continue;
    } else {
      std::fprintf(stderr, "unknown step %s\n", step);
      return 2;
    }
    std::printf("%s -> %d\n", step, result);
    std::fflush(stdout);
  }
  return 0;
}
