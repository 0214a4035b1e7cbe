// Starting the game (or any program) the way the e2e tests run it, alone or
// on a private server of its own.
#include "harness/core.h"
#include "harness/failure.h"

#include <swaprec/swaprec_format.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace harness {

std::string binDir() { return KWOMP_BIN_DIR; }

std::string gameBinary() { return binDir() + "/kwomp"; }

std::string swapRecorderPath() { return KWOMP_SWAPREC_PATH; }

bool writeAlsaCaptureConfig(const std::string& configPath, const std::string& capturePath) {
  // The file plugin passes everything on to a null device and writes it to
  // the file as raw frames.
  return writeTextFile(configPath, "pcm.!default {\n"
                                   "  type file\n"
                                   "  slave.pcm { type null }\n"
                                   "  file \"" + capturePath + "\"\n"
                                   "  format raw\n"
                                   "}\n");
}

bool Game::setTilt(int milliG) const {
  return writeTextFile(tiltFile, std::to_string(milliG) + "\n");
}

// Asks for a picture by creating an empty marker file next to framePicture, then polls
// framePicture until it has content. The result is nullopt when the Game has no picture path, the
// marker cannot be written, the wait runs out or the PPM does not parse.
std::optional<Image> Game::nextFrame(Millis timeout) const {
  if (framePicture.empty()) return std::nullopt;
  // Removes the picture of an earlier call first; otherwise the poll below would find it at once
  // and return an old frame as the next one.
  unlink(framePicture.c_str());
  if (!writeTextFile(framePicture + swaprec::kPictureWantSuffix, "")) return std::nullopt;
  std::string text;
  waitUntil(
      [&] {
        text = readTextFile(framePicture);
        return !text.empty();
      },
      timeout, 5ms);
  // The request is withdrawn whether or not a picture came, so a call that timed out leaves no
  // marker behind.
  unlink((framePicture + swaprec::kPictureWantSuffix).c_str());
  // "P6\nW H\n255\n" and the rows.
  int width = 0, height = 0, maximum = 0, consumed = 0;
  // %n stores how many characters were read but does not add to sscanf's return value, so a full
  // header gives 3. Empty text after a timeout fails here too.
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &width, &height, &maximum, &consumed) != 3 || maximum != 255 ||
      width <= 0 || height <= 0)
    return std::nullopt;
  // Exactly one whitespace byte separates the maximum from the pixels, and pixel bytes may
  // themselves look like whitespace, so it is skipped by count. For "P6\n480 640\n255\n" consumed
  // is 14 and the pixels start at byte 15.
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  // A picture cut short is refused before the copy: 480 by 640 needs 15 + 921600 bytes. The cast
  // comes first so that the product is computed in size_t, not int.
  if (text.size() < start + static_cast<std::size_t>(width) * height * 3) return std::nullopt;
  Image image(width, height);
  std::memcpy(image.data().data(), text.data() + start, static_cast<std::size_t>(width) * height * 3);
  return image;
}

std::optional<Image> Game::frameWhere(const std::function<bool(const Image&)>& good, Millis timeout) const {
  std::optional<Image> frame;
  // No pause between tries, since nextFrame itself blocks until a picture arrives or its own wait
  // ends.
  waitUntil(
      [&] {
        frame = nextFrame();
        return frame && good(*frame);
      },
      timeout, 0ms);
  return frame;
}

std::uintmax_t Game::soundBytes() const {
  std::error_code error;
  // The error_code overload does not throw, so a sound file that does not exist yet counts as 0
  // bytes.
  const std::uintmax_t size = std::filesystem::file_size(soundFile, error);
  return error ? 0 : size;
}

double Game::lastSwap() const {
  const std::vector<double> times = swaps();
  return times.empty() ? 0 : times.back();
}

Game startGame(const XServer& server, const GameOptions& options) {
  return startGame(server.clientEnvironment(), options);
}

// Returns a Game even when a step fails; callers tell by started(). The variables are built in
// layers: display, defaults, the caller's own, then the caller's removals.
Game startGame(const Environment& display, const GameOptions& options) {
  Game game;
  if (!game.dir.valid()) return game;
  game.swapLog = game.dir.file("swaps.log");
  game.framePicture = game.dir.file("frame.ppm");
  game.tiltFile = game.dir.file("tilt");
  game.soundFile = game.dir.file("sound.raw");
  const std::string alsaConfig = game.dir.file("alsa.conf");
  if (!game.setTilt(0) || !writeAlsaCaptureConfig(alsaConfig, game.soundFile)) {
    Failure() << "cannot write the game's files in " << game.dir.path();
    return game;
  }

  ProcessOptions spawn;
  spawn.path = options.program.empty() ? gameBinary() : options.program;
  spawn.args = options.args;
  spawn.env = display;
  spawn.env.push_back({"KWOMP_TILT_SOURCE", "file:" + game.tiltFile});
  spawn.env.push_back({"ALSA_CONFIG_PATH", alsaConfig});
  // No sound server unless a test starts one: the sound goes to ALSA.
  spawn.env.push_back({"PULSE_SERVER", game.dir.file("no-sound-server")});
  if (options.recordSwaps) {
    spawn.env.push_back({"LD_PRELOAD", swapRecorderPath()});
    spawn.env.push_back({swaprec::kLogEnv, game.swapLog});
    spawn.env.push_back({swaprec::kPictureEnv, game.framePicture});
    // NOTE: in sanitizer builds the recorder comes before the sanitizer's
    // runtime in the library list, which the runtime refuses by default.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asanOptions = asan && *asan ? std::string(asan) + ":" : std::string();
    spawn.env.push_back({"ASAN_OPTIONS", asanOptions + "verify_asan_link_order=0"});
  }
  // The caller's variables win over the defaults above.
  for (const EnvVar& var : options.env) {
    // Erasing first keeps one entry per name. A caller's LD_PRELOAD therefore replaces the
    // recorder's entry rather than adding to it.
    std::erase_if(spawn.env, [&](const EnvVar& have) { return have.name == var.name; });
    spawn.env.push_back(var);
  }
  spawn.unsetEnv = {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  spawn.unsetEnv.insert(spawn.unsetEnv.end(), options.unsetEnv.begin(), options.unsetEnv.end());
  // A name the caller both sets and unsets ends up unset. Only the caller's list is compared, so a
  // DBUS_SESSION_BUS_ADDRESS given in options.env stays among the variables to set.
  std::erase_if(spawn.env, [&](const EnvVar& var) {
    return std::find(options.unsetEnv.begin(), options.unsetEnv.end(), var.name) !=
           options.unsetEnv.end();
  });
  spawn.workDir = options.workDir.empty() ? game.dir.path() : options.workDir;
  spawn.stdoutPath = game.dir.file("stdout.txt");
  spawn.stderrPath = game.dir.file("stderr.txt");
  spawn.passFds = options.passFds;
  game.process.start(spawn);
  return game;
}

std::optional<double> Play::ballColumn() const {
  const std::optional<Image> image = picture();
  return image ? harness::ballColumn(*image) : std::nullopt;
}

bool startPlay(Play& play, const PlayOptions& options) {
  if (options.frames > 0 && !options.game.recordSwaps) {
    Failure() << "frames cannot be counted without the swap recorder";
    return false;
  }
  if (!play.server.start(options.server)) return false;
  // Play declares the server before the game, so destruction runs the other way round and ends the
  // game while its server is still up.
  play.game = startGame(play.server, options.game);
  if (!play.game.started()) return false;
  play.window = waitForWindow(play.server.display(), options.window, options.timeout);
  if (!play.window) {
    Failure() << "no window of class \"" << options.window.className << "\" titled \""
              << options.window.title << "\" within " << options.timeout.count() << " ms; the game "
              << play.game.process.status() << "; its output:\n" << play.game.output();
    return false;
  }
  // The timeout starts afresh here: with the default 10000 ms, window and frames together may take
  // about 20 seconds.
  if (options.frames > 0 && !play.game.waitForSwaps(options.frames, options.timeout)) {
    Failure() << "the game presented " << play.game.swaps().size() << " of its first " << options.frames
              << " frames within " << options.timeout.count() << " ms; it " << play.game.process.status()
              << "; its output:\n" << play.game.output();
    return false;
  }
  return true;
}

}  // namespace harness
