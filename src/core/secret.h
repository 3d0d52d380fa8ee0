#pragma once

#include <string>
#include <utility>

namespace rz {

// A password held in memory. It has no conversion to text, so it cannot slip into a log line,
// a status line or an error text by accident; Reveal() is for the one call that needs it.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  const std::string& Reveal() const { return value_; }
  bool empty() const { return value_.empty(); }

 private:
  std::string value_;
};

}  // namespace rz
