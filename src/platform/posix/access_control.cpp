#include "platform/access_control.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/tree_walk.h"
#include "platform/unicode.h"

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
    if (chmod(path, info->st_mode & 07777 & ~kOthersWrite) != 0) return errno;
  }
  return 0;
}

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
  if (error != 0) ThrowErrno(folder, error > 0 ? error : errno);
}

bool FolderIsProtected(const std::string& folder) {
  struct stat info {};
  return Stat(folder, info) && S_ISDIR(info.st_mode) && (info.st_mode & kOthersWrite) == 0;
}

void GrantUsersWriteContents(const std::string& file) {
  // Through the file itself, never a name a link could stand in for between a check and the
  // change.
  const std::string host = posix::HostPath(file);
  const posix::UniqueFd fd(::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) ThrowErrno(file, errno);
  struct stat info {};
  const bool plain = fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
  if (!plain) ThrowErrno(file, EPERM);
  if (fchmod(fd.get(), 0666) != 0) ThrowErrno(file, errno);
}

bool UsersMayWriteContents(const std::string& file) {
  struct stat info {};
  return Stat(file, info) && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         (info.st_mode & 0777) == 0666;
}

namespace {

bool TrustedOwner(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

}  // namespace

bool TreeIsProtected(const std::string& root, const std::vector<std::string>& userFiles) {
  struct stat info {};
  if (!FolderIsProtected(root) || !Stat(root, info) || !TrustedOwner(info)) return false;
  try {
    // A link is looked at as itself: its owner could put another in its place on systems
    // where a link's target may be changed, and it is never followed.
    return WalkEveryEntryBelow(root, [&](const std::string& path, FolderEntryKind kind) {
      struct stat entry {};
      if (!Stat(path, entry) || !TrustedOwner(entry)) return false;
      if (kind == FolderEntryKind::kLink) return true;
      if (IsOneOfPaths(path, userFiles)) return UsersMayWriteContents(path);
      return (entry.st_mode & kOthersWrite) == 0;
    });
  } catch (const OsError&) {
    return false;
  }
}

void ProtectTree(const std::string& root, const std::vector<std::string>& userFiles) {
  ProtectFolder(root);
  const uid_t administrator = geteuid();
  const auto takeOver = [administrator](const std::string& path) {
    if (lchown(posix::HostPath(path).c_str(), administrator, static_cast<gid_t>(-1)) != 0) {
      ThrowErrno(path, errno);
    }
  };
  takeOver(root);
  WalkEveryEntryBelow(root, [&](const std::string& path, FolderEntryKind kind) {
    struct stat entry {};
    if (!Stat(path, entry)) return true;
    if (!TrustedOwner(entry)) takeOver(path);
    if (kind == FolderEntryKind::kLink) return true;
    // chown clears no write bit; those of group and others go now.
    if ((entry.st_mode & kOthersWrite) != 0 &&
        chmod(posix::HostPath(path).c_str(), entry.st_mode & 07777 & ~kOthersWrite) != 0) {
      ThrowErrno(path, errno);
    }
    return true;
  });
  for (const std::string& file : userFiles) {
    if (FileExists(file)) GrantUsersWriteContents(file);
  }
}

bool OnlyAdministratorsMayWrite(const std::string& path) {
  struct stat info {};
  if (!Stat(path, info) || !S_ISREG(info.st_mode)) return false;
  const bool trustedOwner = info.st_uid == 0 || info.st_uid == geteuid();
  return trustedOwner && (info.st_mode & kOthersWrite) == 0;
}

std::vector<AccessEntry> ReadAccessList(const std::string& path) {
  struct stat info {};
  if (!Stat(path, info)) ThrowErrno(path, errno != 0 ? errno : ENOENT);
  return {{"owner", RightsOf((info.st_mode >> 6) & 07), false},
          {"group", RightsOf((info.st_mode >> 3) & 07), false},
          {"others", RightsOf(info.st_mode & 07), false}};
}

}  // namespace rz::platform
