#pragma once

#include <optional>
#include <string>

#include "platform/posix/unique_fd.h"

// Folders of the vendor's Linux machines, named by host paths: what the release desk needs to
// put a whole new tree where a web server serves the old one. posix alone (Linux calls).
// Failures throw OsError with the system's message.
namespace rz::platform::posix {

// Swaps two folders of one file system in one step (renameat2 with RENAME_EXCHANGE): whoever
// opens either path sees one of the two trees whole, never a mix or nothing.
void ExchangeFolders(const std::string& first, const std::string& second);

// Everything written so far to the file system that holds path goes to the disk (syncfs).
void SyncFileSystemOf(const std::string& path);

// The folder's entries (names added, removed or renamed in it) go to the disk.
void SyncFolder(const std::string& folder);

// An exclusive lock on a file (created when missing), held while the object lives, so that two
// runs of a tool never change the same tree at once. Nothing when another process holds it.
class FileLock {
 public:
  static std::optional<FileLock> TryTake(const std::string& path);

 private:
  explicit FileLock(UniqueFd file) : file_(std::move(file)) {}
  UniqueFd file_;
};

}  // namespace rz::platform::posix
