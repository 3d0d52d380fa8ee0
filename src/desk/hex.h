#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rz::desk {

// Bytes as lowercase hex digits, and back (either case); nothing for text that is not hex.
std::string Hex(std::string_view bytes);
std::optional<std::string> Unhex(std::string_view text);

}  // namespace rz::desk
