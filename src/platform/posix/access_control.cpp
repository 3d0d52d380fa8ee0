/*
 * Expresses protection through posix mode bits: write permission for group and others decides
 * whether a folder counts as protected. The queries read the entry itself with lstat, so a
 * symbolic link answers for itself and not for its target. Changes that fail throw OsError, while
 * the yes-or-no queries answer false when the entry cannot be read.
 */
#include "platform/access_control.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/posix/host_path.h"

namespace rz::platform {
namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;

[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw OsError(std::string(std::strerror(error)) + " (" + what + ")");
}

bool Stat(const std::string& path, struct stat& info) {
  try {
    return lstat(posix::HostPath(path).c_str(), &info) == 0;
  } catch (const OsError&) {
    return false;
  }
}

// nftw does not follow links (FTW_PHYS): a link below the folder keeps its own permissions, and
// what it points to is none of the install root's business.
int DropOthersWrite(const char* path, const struct stat* info, int /*type*/, FTW* /*walk*/) {
  if (S_ISLNK(info->st_mode)) return 0;
  if ((info->st_mode & kOthersWrite) != 0) {
    // A mode of 0775 becomes 0755. A returned errno stops the walk and becomes nftw's own result.
    if (chmod(path, info->st_mode & 07777 & ~kOthersWrite) != 0) return errno;
  }
  return 0;
}

// The widest set is tested first, since 7 also contains the bits of 5 and 4.
std::string RightsOf(mode_t bits) {
  if ((bits & 07) == 07) return "modify";
  if ((bits & 05) == 05) return "read-execute";
  if ((bits & 04) == 04) return "read";
  return std::to_string(bits & 07);
}

}  // namespace

void ProtectFolder(const std::string& folder) {
  MakeDirectories(folder);
  const std::string host = posix::HostPath(folder);
  const int error = nftw(host.c_str(), DropOthersWrite, 32, FTW_PHYS);
  // A positive result is the errno from DropOthersWrite; -1 is nftw's own failure, with errno set.
  if (error != 0) ThrowErrno(folder, error > 0 ? error : errno);
}

bool FolderIsProtected(const std::string& folder) {
  struct stat info {};
  return Stat(folder, info) && S_ISDIR(info.st_mode) && (info.st_mode & kOthersWrite) == 0;
}

void GrantUsersModify(const std::string& folder) {
  MakeDirectories(folder);
  // The umask trims the mode given to mkdir but not the one given to chmod.
  if (chmod(posix::HostPath(folder).c_str(), 0777) != 0) ThrowErrno(folder, errno);
}

bool UsersMayModify(const std::string& folder) {
  struct stat info {};
  return Stat(folder, info) && S_ISDIR(info.st_mode) && (info.st_mode & 0777) == 0777;
}

bool OnlyAdministratorsMayWrite(const std::string& path) {
  struct stat info {};
  if (!Stat(path, info) || !S_ISREG(info.st_mode)) return false;
  // An owner can change the mode at will, so the bits alone would prove nothing.
  const bool trustedOwner = info.st_uid == 0 || info.st_uid == geteuid();
  return trustedOwner && (info.st_mode & kOthersWrite) == 0;
}

std::vector<AccessEntry> ReadAccessList(const std::string& path) {
  struct stat info {};
  if (!Stat(path, info)) ThrowErrno(path, errno != 0 ? errno : ENOENT);
  // Mode 0754 gives "modify", "read-execute" and "read".
  return {{"owner", RightsOf((info.st_mode >> 6) & 07), false},
          {"group", RightsOf((info.st_mode >> 3) & 07), false},
          {"others", RightsOf(info.st_mode & 07), false}};
}

}  // namespace rz::platform
