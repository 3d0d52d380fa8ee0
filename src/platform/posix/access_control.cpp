#include "platform/access_control.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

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

bool TrustedOwner(const struct stat& info) { return info.st_uid == 0 || info.st_uid == geteuid(); }

// Brings one opened file or folder to the administrators: with takeOwnership, this account owns
// it; group and others may not write it. The mode is read after the owner changed, and the setuid
// and setgid bits of an entry another account owns are not kept: what that account made must
// never become a program that runs as the administrator. The entry as it is now, checked.
struct stat SecureOpened(int fd, const std::string& shown, bool takeOwnership) {
  struct stat entry {};
  if (fstat(fd, &entry) != 0) ThrowErrno(shown, errno);
  const bool foreign = !TrustedOwner(entry);
  if (takeOwnership && foreign) {
    if (fchown(fd, geteuid(), static_cast<gid_t>(-1)) != 0) ThrowErrno(shown, errno);
    if (fstat(fd, &entry) != 0) ThrowErrno(shown, errno);
  }
  const mode_t kept = foreign ? 0777 : 07777;
  const mode_t wanted = entry.st_mode & kept & ~kOthersWrite;
  if ((entry.st_mode & 07777) != wanted && fchmod(fd, wanted) != 0) ThrowErrno(shown, errno);
  return entry;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Every entry below an opened folder, through handles all the way down: each one is opened
// relative to its folder without following a link, and a subfolder is walked through the handle
// it was secured by. Another account that can still change a folder the walk has not reached
// yet may put a link where an entry was; the walk never goes through it, so nothing outside the
// tree is ever changed. A link, or what is neither file nor folder, only changes owner; an entry
// that changed kind between the look and the open is left for the next check to find.
void SecureBelow(int folder, const std::string& shown, bool takeOwnership) {
  std::vector<std::string> names;
  {
    const int listed = dup(folder);
    if (listed < 0) ThrowErrno(shown, errno);
    const std::unique_ptr<DIR, DirCloser> dir(fdopendir(listed));
    if (!dir) {
      close(listed);
      ThrowErrno(shown, errno);
    }
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
  }
  for (const std::string& name : names) {
    const std::string path = shown + "/" + name;
    struct stat seen {};
    if (fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      ThrowErrno(path, errno);
    }
    if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) {
      if (takeOwnership && !TrustedOwner(seen) &&
          fchownat(folder, name.c_str(), geteuid(), static_cast<gid_t>(-1), AT_SYMLINK_NOFOLLOW) !=
              0 &&
          errno != ENOENT) {
        ThrowErrno(path, errno);
      }
      continue;
    }
    const posix::UniqueFd fd(
        openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
      if (errno == ELOOP || errno == ENOENT || errno == ENXIO) continue;
      ThrowErrno(path, errno);
    }
    const struct stat entry = SecureOpened(fd.get(), path, takeOwnership);
    if (S_ISDIR(entry.st_mode)) SecureBelow(fd.get(), path, takeOwnership);
  }
}

// The folder and everything below it; the folder itself must be a folder, not a link to one.
void SecureTree(const std::string& folder, bool takeOwnership) {
  MakeDirectories(folder);
  const std::string host = posix::HostPath(folder);
  const posix::UniqueFd fd(
      ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!fd) ThrowErrno(folder, errno);
  SecureOpened(fd.get(), host, takeOwnership);
  SecureBelow(fd.get(), host, takeOwnership);
}

// The widest set is tested first, since 7 also contains the bits of 5 and 4.
std::string RightsOf(mode_t bits) {
  if ((bits & 07) == 07) return "modify";
  if ((bits & 05) == 05) return "read-execute";
  if ((bits & 04) == 04) return "read";
  return std::to_string(bits & 07);
}

}  // namespace

void ProtectFolder(const std::string& folder) { SecureTree(folder, false); }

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
  // The root first, then every entry below it from the top down, each taken over before what it
  // holds: an account that owned a folder can no longer change it once the walk is inside.
  SecureTree(root, true);
  for (const std::string& file : userFiles) {
    if (FileExists(file)) GrantUsersWriteContents(file);
  }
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
