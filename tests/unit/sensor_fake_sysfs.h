// A scratch folder for the sensor tests: fake IIO sysfs trees, tilt files,
// reads refused. Files are rewritten in place (same inode), as sysfs
// attributes change.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace sensortest {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kwomp-sensor-XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Creates the folder (and its parents) under the scratch folder.
  std::string folder(const std::string& name) const {
    std::filesystem::create_directories(file(name));
    return file(name);
  }

  // Writes text into name, truncating the file in place.
  bool write(const std::string& name, const std::string& text) const {
    const std::string target = file(name);
    const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }

  bool remove(const std::string& name) const { return std::filesystem::remove(file(name)); }

 private:
  std::string path_;
};

// An environment variable set for one scope, restored after it.
class ScopedEnv {
 public:
  // A null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) {
      had_ = true;
      old_ = old;
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// Reads of chosen files refused with an error, as a driver refuses them,
// through the refuse_read library (linked into the unit tests, preloaded
// into the game): the control file it reads at every pread, which the
// variable below names.
inline constexpr const char* refuseReadsVariable = "KWOMP_REFUSE_READS";

class ReadRefusals {
 public:
  explicit ReadRefusals(std::string controlFile) : control_(std::move(controlFile)) { allowAll(); }
  const std::string& controlFile() const { return control_; }
  // From now on reads of path fail with error, as well as those refused already.
  bool refuse(const std::string& path, int error) {
    lines_ += std::to_string(error) + " " + path + "\n";
    return store();
  }
  bool allowAll() {
    lines_.clear();
    return store();
  }

 private:
  // Written beside it and renamed into place, so no read sees it half written.
  bool store() const {
    const std::string next = control_ + ".next";
    std::FILE* file = std::fopen(next.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(lines_.data(), 1, lines_.size(), file) == lines_.size();
    return std::fclose(file) == 0 && written && std::rename(next.c_str(), control_.c_str()) == 0;
  }
  std::string control_;
  std::string lines_;
};

// Whether this machine has evdev device nodes, which the automatic choice
// tries before the pointer.
inline bool hasEventNodes() {
  DIR* dir = opendir("/dev/input");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "event", 5) == 0) found = true;
  }
  closedir(dir);
  return found;
}

}  // namespace sensortest
