#pragma once

#include <optional>
#include <string>

namespace rz::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name);

}  // namespace rz::platform
