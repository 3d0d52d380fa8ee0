#pragma once

#include <optional>
#include <string>

namespace rz::platform {

// The value of an environment variable, or nothing when it is not set.
std::optional<std::string> EnvironmentValue(const std::string& name);

// Whether the environment may name what the launcher trusts (the release key, its servers). An
// elevated Windows program inherits the environment of the account that started it, which that
// account sets as it likes; the posix twin and its tests name their servers through it.
#ifdef _WIN32
inline constexpr bool kEnvironmentMayDecideTrust = false;
#else
inline constexpr bool kEnvironmentMayDecideTrust = true;
#endif

}  // namespace rz::platform
