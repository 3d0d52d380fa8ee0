#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rz::desk {

// Why the archiver cannot open an archive whole (7-Zip's test of every member, no password
// asked for), or nothing when it can.
std::optional<std::string> ArchiveFailure(const std::filesystem::path& archive);

}  // namespace rz::desk
