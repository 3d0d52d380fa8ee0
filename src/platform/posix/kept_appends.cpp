/*
 * Appends bytes through descriptors kept in one process-wide list under one lock. A call reuses
 * the entry for its path if the caller's lstat matches its device and inode; otherwise it opens
 * the file, writes, and keeps the new descriptor.
 */
#include "platform/posix/kept_appends.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/posix/fd_writes.h"
#include "platform/posix/unique_fd.h"

namespace rz::platform::posix {
namespace {

struct KeptFile {
  std::string hostPath;
  dev_t device = 0;
  ino_t inode = 0;
  UniqueFd fd;
};

// A few files at a time: the log of one visit, with room for a log that moves.
constexpr size_t kKeptFiles = 4;

std::mutex& KeptLock() {
  static std::mutex lock;
  return lock;
}

std::deque<KeptFile>& Kept() {
  static std::deque<KeptFile> kept;
  return kept;
}

}  // namespace

void AppendKeepingOpen(const std::string& hostPath, const struct stat* there,
                       std::string_view bytes, const std::string& shown) {
  // Held through the write as well, so that threads append in turn.
  const std::lock_guard<std::mutex> lock(KeptLock());
  auto& kept = Kept();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->hostPath != hostPath) continue;
    if (there && S_ISREG(there->st_mode) && there->st_dev == it->device &&
        there->st_ino == it->inode) {
      try {
        WriteAllOrThrow(it->fd.get(), bytes, shown);
      } catch (...) {
        // The next append then opens the file anew.
        kept.erase(it);
        throw;
      }
      return;
    }
    kept.erase(it);  // the path names another file now, or none
    break;
  }
  UniqueFd fd(::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
  if (!fd) ThrowErrno(shown, errno);
  WriteAllOrThrow(fd.get(), bytes, shown);
  struct stat info {};
  // The bytes are written already; without an identity the file is closed, not kept.
  if (::fstat(fd.get(), &info) != 0) return;
  // The oldest opened goes, since a reuse does not reorder the list.
  if (kept.size() == kKeptFiles) kept.pop_front();
  kept.push_back(KeptFile{hostPath, info.st_dev, info.st_ino, std::move(fd)});
}

}  // namespace rz::platform::posix
