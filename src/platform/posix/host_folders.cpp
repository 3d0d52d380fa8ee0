/*
 * Wraps the Linux calls that swap folders, force data to disk and lock a file, turning failures
 * into OsError with the path in the message.
 */
#include "platform/posix/host_folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "platform/posix/power_cut.h"

namespace rz::platform::posix {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw OsError(std::string(std::strerror(error)) + " (" + what + ")");
}

UniqueFd OpenFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) ThrowErrno(folder, errno);
  return fd;
}

}  // namespace

void ExchangeFolders(const std::string& first, const std::string& second) {
  if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
    ThrowErrno(first + " <-> " + second, errno);
  }
}

void SyncFileSystemOf(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) ThrowErrno(path, errno);
  if (::syncfs(fd.get()) != 0) ThrowErrno(path, errno);
  // Reached only once syncfs has succeeded, since a failure throws above.
  PowerCutSyncedAll();
}

void SyncFolder(const std::string& folder) {
  const UniqueFd fd = OpenFolder(folder);
  if (::fsync(fd.get()) != 0) ThrowErrno(folder, errno);
  PowerCutSynced(folder);
}

std::optional<FileLock> FileLock::TryTake(const std::string& path) {
  // The lock belongs to the open file, so close-on-exec matters: a program started meanwhile would
  // otherwise inherit the descriptor and keep the lock held.
  UniqueFd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!file) ThrowErrno(path, errno);
  while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Another holder is an expected outcome, not an error, so it gives nothing at once instead of
    // waiting.
    if (errno == EWOULDBLOCK) return std::nullopt;
    ThrowErrno(path, errno);
  }
  return FileLock(std::move(file));
}

}  // namespace rz::platform::posix
