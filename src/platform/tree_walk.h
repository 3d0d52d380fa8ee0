#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/unicode.h"

namespace rz::platform {

// Calls visit(path) for every folder and file below folder (which ends in "\"), links and
// junctions left out and not followed; false as soon as visit says so.
template <typename Visit>
bool WalkBelow(const std::string& folder, Visit visit) {
  for (const FolderEntry& entry : FolderEntries(folder)) {
    if (entry.kind == FolderEntryKind::kLink) continue;
    const std::string path = folder + entry.name;
    if (!visit(path)) return false;
    if (entry.kind == FolderEntryKind::kFolder && !WalkBelow(path + "\\", visit)) return false;
  }
  return true;
}

// Whether path is one of paths, letter case ignored as Windows does.
inline bool IsOneOfPaths(const std::string& path, const std::vector<std::string>& paths) {
  for (const std::string& candidate : paths) {
    if (EqualIgnoringCase(path, candidate)) return true;
  }
  return false;
}

}  // namespace rz::platform
