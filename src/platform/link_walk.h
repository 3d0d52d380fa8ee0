#pragma once

#include <functional>
#include <optional>
#include <string>

namespace rz::platform {

// Walks from root down to path, one entry at a time (root first), asking the system's own test
// whether each is a link; stops at the first link (returned) or the first entry that does not
// exist. The test answers whether the entry exists and whether it is a link.
struct EntryKind {
  bool exists = false;
  bool link = false;
};
std::optional<std::string> WalkForLinks(const std::string& root, const std::string& path,
                                        const std::function<EntryKind(const std::string&)>& kind);

}  // namespace rz::platform
