/*
 * Copies a variable out of the process environment, keeping one set to nothing apart from one
 * unset.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace rz::platform {

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace rz::platform
