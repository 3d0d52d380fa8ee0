#pragma once

#include <stdexcept>
#include <string>

namespace rz::platform {

// A failure reported by the operating system; what() is the system's own message.
class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace rz::platform
