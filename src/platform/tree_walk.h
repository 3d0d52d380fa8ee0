#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/unicode.h"

namespace rz::platform {

// Calls visit(path, kind) for every folder, file and link below folder (which ends in "\"),
// links and junctions visited as themselves and never followed; false as soon as visit says so.
template <typename Visit>
bool WalkEveryEntryBelow(const std::string& folder, Visit visit) {
  for (const FolderEntry& entry : FolderEntries(folder)) {
    const std::string path = folder + entry.name;
    if (!visit(path, entry.kind)) return false;
    if (entry.kind == FolderEntryKind::kFolder && !WalkEveryEntryBelow(path + "\\", visit)) {
      return false;
    }
  }
  return true;
}

// Calls visit(path) for every folder and file below folder, links and junctions left out.
template <typename Visit>
bool WalkBelow(const std::string& folder, Visit visit) {
  return WalkEveryEntryBelow(folder, [&visit](const std::string& path, FolderEntryKind kind) {
    return kind == FolderEntryKind::kLink || visit(path);
  });
}

// Whether path is one of paths, letter case ignored as Windows does.
inline bool IsOneOfPaths(const std::string& path, const std::vector<std::string>& paths) {
  for (const std::string& candidate : paths) {
    if (EqualIgnoringCase(path, candidate)) return true;
  }
  return false;
}

}  // namespace rz::platform
