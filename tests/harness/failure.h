// How the harness's own sources report a failure: a stream that hands what
// was written to it to the failure reporter when the statement ends.
//
//   Failure() << "cannot start " << program << ": " << std::strerror(errno);
#pragma once

#include <source_location>
#include <sstream>

namespace harness {

class Failure {
 public:
  explicit Failure(std::source_location where = std::source_location::current()) : where_(where) {}
  ~Failure();
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;

  template <typename T>
  Failure& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  std::source_location where_;
  std::ostringstream text_;
};

}  // namespace harness
