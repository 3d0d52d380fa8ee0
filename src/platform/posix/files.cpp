#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

#include "platform/crash_points.h"
#include "platform/link_walk.h"
#include "platform/os_error.h"
#include "platform/posix/fd_writes.h"
#include "platform/posix/host_path.h"
#include "platform/posix/kept_appends.h"
#include "platform/posix/power_cut.h"
#include "platform/posix/unique_fd.h"

namespace rz::platform {
namespace {

using posix::HostPath;
using posix::StatOfPath;
using posix::ThrowErrno;
using posix::UniqueFd;
using posix::WriteAllOrThrow;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Whether anything lies at a host path, a link included.
bool EntryIsThere(const std::string& hostPath) {
  struct stat info {};
  return ::lstat(hostPath.c_str(), &info) == 0;
}

bool StatIs(const std::string& path, mode_t type) {
  struct stat info {};
  try {
    return StatOfPath(path, info) && (info.st_mode & S_IFMT) == type;
  } catch (const OsError&) {
    return false;
  }
}

UniqueFd OpenOrThrow(const std::string& hostPath, int flags, const std::string& shown,
                     mode_t mode = 0666) {
  UniqueFd fd(::open(hostPath.c_str(), flags | O_CLOEXEC, mode));
  if (!fd) ThrowErrno(shown, errno);
  return fd;
}

std::string ReadRange(const std::string& path, off_t offset, size_t count) {
  const UniqueFd fd = OpenOrThrow(HostPath(path), O_RDONLY, path);
  std::string bytes(count, '\0');
  size_t total = 0;
  while (total < count) {
    const ssize_t got =
        ::pread(fd.get(), bytes.data() + total, count - total, offset + static_cast<off_t>(total));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path, errno);
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  bytes.resize(total);
  return bytes;
}

// The mask of this process's new files as it started; nothing here changes it. Read from the
// process's status, since asking umask() for it would set it for a moment under other threads.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0)
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(07777);  // unknown: every mode is set again
  }();
  return mask;
}

// The bytes of one open file (size bytes long when it was opened) into another, in the kernel
// where it can (no trip through this process's memory), in pieces: each piece of a large file is
// handed to the disk as soon as it is written, so that it is mostly there by the time the update
// puts everything on the disk. Where the kernel cannot copy between the two (another file
// system, a filter that refuses the call, a file system that copies nothing), the bytes go
// through a buffer.
void CopyBytes(int in, int out, off_t size, const std::string& shownFrom,
               const std::string& shownTo) {
  constexpr size_t kPiece = 8 << 20;
  off_t written = 0;
  while (written < size) {
    const ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, kPiece, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (written == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL ||
                           errno == EOPNOTSUPP || errno == EPERM)) {
        break;
      }
      ThrowErrno(shownTo, errno);
    }
    if (got == 0) {
      if (written == 0) break;
      return;  // shorter than when it was opened
    }
    if (written > 0 || static_cast<size_t>(got) == kPiece) {
      ::sync_file_range(out, written, got, SYNC_FILE_RANGE_WRITE);
    }
    written += got;
  }
  if (written > 0) return;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(shownFrom, errno);
    }
    if (got == 0) break;
    WriteAllOrThrow(out, std::string_view(buffer, static_cast<size_t>(got)), shownTo);
  }
}

// An existing file to be written over, opened through its own entry: a link put at its name
// (after any check of the name) is refused rather than followed, and so is anything but a plain
// file with that one name (a hard link to a file elsewhere); it is emptied through the open file,
// not by a truncating open of the name.
UniqueFd OpenExistingTarget(const std::string& toHost, const std::string& shownTo) {
  UniqueFd out = OpenOrThrow(toHost, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, shownTo);
  struct stat info {};
  if (fstat(out.get(), &info) != 0) ThrowErrno(shownTo, errno);
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) ThrowErrno(shownTo, EPERM);
  const int flags = fcntl(out.get(), F_GETFL);
  if (flags < 0 || fcntl(out.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) ThrowErrno(shownTo, errno);
  if (ftruncate(out.get(), 0) != 0) ThrowErrno(shownTo, errno);
  return out;
}

// As CopyFileW does: the target is opened (created, or truncated when overwriting) and written
// in place, so that a program file in use cannot be overwritten (ETXTBSY, as Windows refuses it)
// and a copy that fails halfway (a full disk) leaves no target behind, neither the old file nor
// a truncated new one. Callers that must never lose the old file copy beside it and rename.
void CopyContents(const std::string& fromHost, const std::string& toHost, bool overwrite,
                  const std::string& shownFrom, const std::string& shownTo) {
  const UniqueFd in = OpenOrThrow(fromHost, O_RDONLY, shownFrom);
  struct stat info {};
  if (fstat(in.get(), &info) != 0) ThrowErrno(shownFrom, errno);
  if (S_ISDIR(info.st_mode)) ThrowErrno(shownFrom, EISDIR);
  posix::PowerCutBeforeWrite(toHost);
  // Made new unless it was there: the exclusive open tells, and only a target that is there
  // (when overwriting) is opened again to be truncated.
  const mode_t mode = info.st_mode & 07777;
  UniqueFd out(::open(toHost.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
  const bool made = static_cast<bool>(out);
  if (!made && (errno != EEXIST || !overwrite)) ThrowErrno(shownTo, errno);
  if (!made) out = OpenExistingTarget(toHost, shownTo);
  if (made) {
    posix::PowerCutMade(toHost);
    posix::NoteEntryAdded(toHost);
  }
  // A copy cut short here leaves an empty target, as a crash in the middle of it would.
  FileChanged();
  try {
    CopyBytes(in.get(), out.get(), info.st_size, shownFrom, shownTo);
    // A file made here has the source's mode already, unless the process's mask took some away.
    if (!made || (mode & ProcessUmask()) != 0) fchmod(out.get(), mode);
  } catch (...) {
    posix::PowerCutBeforeRemove(toHost);
    ::unlink(toHost.c_str());
    posix::NoteEntryRemoved(toHost);
    throw;
  }
}

// Syncs an open file, or the folder entries of a folder, to the disk.
void SyncOrThrow(const std::string& hostPath, int flags, const std::string& shown) {
  const UniqueFd fd = OpenOrThrow(hostPath, flags, shown);
  if (::fsync(fd.get()) != 0) ThrowErrno(shown, errno);
  posix::PowerCutSynced(hostPath);
}

void SyncFolderOf(const std::string& hostPath, const std::string& shown) {
  const size_t slash = hostPath.find_last_of('/');
  SyncOrThrow(slash == 0 ? "/" : hostPath.substr(0, slash), O_RDONLY | O_DIRECTORY, shown);
}

}  // namespace

std::string NativePath(const std::string& path) { return HostPath(path); }

bool FileExists(const std::string& path) { return StatIs(path, S_IFREG); }

bool DirectoryExists(const std::string& path) { return StatIs(path, S_IFDIR); }

void MakeDirectories(const std::string& path) {
  struct stat info {};
  if (StatOfPath(path, info) && S_ISDIR(info.st_mode)) return;
  const std::string host = HostPath(path);
  // The host path already carries the spelling of every folder that exists, whatever its case;
  // the missing ones are made as given.
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = host.find('/', pos + 1);
    prefix = host.substr(0, pos);
    if (prefix.empty()) continue;
    if (::mkdir(prefix.c_str(), 0777) == 0) {
      posix::NoteEntryAdded(prefix);
    } else if (errno != EEXIST) {
      ThrowErrno(path, errno);
    }
  }
  if (::stat(host.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) ThrowErrno(path, ENOTDIR);
}

void MoveFileReplacing(const std::string& from, const std::string& to) {
  const std::string fromHost = HostPath(from);
  const std::string toHost = HostPath(to);
  posix::PowerCutRenamed(fromHost, toHost);
  if (::rename(fromHost.c_str(), toHost.c_str()) == 0) {
    posix::NoteEntryRemoved(fromHost);
    posix::NoteEntryAdded(toHost);
    FileChanged();
    return;
  }
  if (errno != EXDEV) ThrowErrno(from + " -> " + to, errno);
  CopyContents(fromHost, toHost, true, from, to);
  posix::PowerCutBeforeRemove(fromHost);
  if (::unlink(fromHost.c_str()) != 0) ThrowErrno(from, errno);
  posix::NoteEntryRemoved(fromHost);
  FileChanged();
}

void RenameFileReplacing(const std::string& from, const std::string& to) {
  const std::string fromHost = HostPath(from);
  const std::string toHost = HostPath(to);
  posix::PowerCutRenamed(fromHost, toHost);
  if (::rename(fromHost.c_str(), toHost.c_str()) != 0) ThrowErrno(from + " -> " + to, errno);
  posix::NoteEntryRemoved(fromHost);
  posix::NoteEntryAdded(toHost);
  FileChanged();
}

void CopyFileTo(const std::string& from, const std::string& to, bool overwrite) {
  CopyContents(HostPath(from), HostPath(to), overwrite, from, to);
  FileChanged();
}

void CopyPinnedFileTo(const PinnedFile& from, const std::string& to, bool overwrite) {
  CopyContents(from.OpenName(), HostPath(to), overwrite, from.Path(), to);
  FileChanged();
}

void RemoveFile(const std::string& path) {
  const std::string host = HostPath(path);
  posix::PowerCutBeforeRemove(host);
  if (::unlink(host.c_str()) != 0) ThrowErrno(path, errno);
  posix::NoteEntryRemoved(host);
  FileChanged();
}

void AppendFileDurably(const std::string& path, std::string_view bytes) {
  const std::string host = HostPath(path);
  const bool created = !StatIs(path, S_IFREG);
  {
    posix::PowerCutBeforeWrite(host);
    const UniqueFd fd = OpenOrThrow(host, O_WRONLY | O_CREAT | O_APPEND, path);
    if (created) posix::PowerCutMade(host);
    if (AppendIsTorn()) {
      WriteAllOrThrow(fd.get(), bytes.substr(0, bytes.size() / 2), path);
      KillThisProcessHard();
    }
    WriteAllOrThrow(fd.get(), bytes, path);
    if (::fdatasync(fd.get()) != 0) ThrowErrno(path, errno);
    posix::PowerCutSynced(host);
  }
  if (created) {
    posix::NoteEntryAdded(host);
    SyncFolderOf(host, path);
  }
  FileChanged();
}

void WriteFileDurably(const std::string& path, std::string_view bytes) {
  const std::string host = HostPath(path);
  const std::string staged = host + ".gravando";
  try {
    posix::PowerCutBeforeWrite(staged);
    const UniqueFd fd = OpenOrThrow(staged, O_WRONLY | O_CREAT | O_TRUNC, path);
    posix::PowerCutMade(staged);
    WriteAllOrThrow(fd.get(), bytes, path);
    if (::fsync(fd.get()) != 0) ThrowErrno(path, errno);
    posix::PowerCutSynced(staged);
    posix::PowerCutRenamed(staged, host);
    if (::rename(staged.c_str(), host.c_str()) != 0) ThrowErrno(path, errno);
  } catch (...) {
    ::unlink(staged.c_str());
    throw;
  }
  posix::NoteEntryAdded(host);
  SyncFolderOf(host, path);
  FileChanged();
}

void FlushFileSystemOf(const std::string& path) noexcept {
  try {
    const UniqueFd fd(::open(HostPath(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (fd && ::syncfs(fd.get()) == 0) posix::PowerCutSyncedAll();
  } catch (...) {
  }
}

void FlushFileToDisk(const std::string& path) { SyncOrThrow(HostPath(path), O_RDONLY, path); }

void RemoveFileDurably(const std::string& path) {
  const std::string host = HostPath(path);
  RemoveFile(path);
  SyncFolderOf(host, path);
}

void AdoptIntoFolder(const std::string& path) noexcept {
  try {
    const std::string host = HostPath(path);
    for (const char* attribute : {"user.xdg.origin.url", "user.xdg.referrer.url"}) {
      ::removexattr(host.c_str(), attribute);
    }
  } catch (const std::exception&) {
  }
}

void RemoveEmptyDirectory(const std::string& path) {
  const std::string host = HostPath(path);
  if (::rmdir(host.c_str()) != 0) ThrowErrno(path, errno);
  posix::NoteEntryRemoved(host);
}

namespace {

enum class Way { kClear, kMissing, kUnknown };

// Whether a host path opens as spelled with no symbolic link anywhere on its way, the last
// component included: one lookup by the kernel, which refuses every link it meets. With info,
// the stat of what it opened.
Way WayAsSpelled(const std::string& hostPath, struct stat* info = nullptr) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  const UniqueFd fd(
      static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, hostPath.c_str(), &how, sizeof how)));
  if (!fd) return errno == ENOENT ? Way::kMissing : Way::kUnknown;
  if (info && ::fstat(fd.get(), info) != 0) return Way::kUnknown;
  return Way::kClear;
}

// The walk's answer without the walk, for the usual case: the path (or its folder, for an entry
// still to come) lies as spelled with no link on the way. Nothing when only the walk can tell:
// a link on the way (the walk names it), another spelling, a path that is not plain.
bool ClearWithoutWalk(const std::string& path) {
  const std::optional<std::string> host = posix::SpelledHostPath(path);
  if (!host) return false;
  const Way whole = WayAsSpelled(*host);
  if (whole == Way::kClear) return true;
  if (whole == Way::kUnknown) return false;
  const size_t slash = host->find_last_of('/');
  const std::string folder = host->substr(0, slash);
  struct stat folderInfo {};
  if (slash == 0 || WayAsSpelled(folder, &folderInfo) != Way::kClear) return false;
  // The last component may still name an entry spelled otherwise, and that one may be a link.
  struct stat info {};
  const auto child =
      posix::HostChildNotAsSpelled(folder, folderInfo, host->substr(slash + 1), info);
  return !child || !S_ISLNK(info.st_mode);
}

}  // namespace

std::optional<std::string> FirstLinkOnTheWay(const std::string& root, const std::string& path) {
  if (ClearWithoutWalk(path)) return std::nullopt;
  // The walk resolves its own way down, one component at a time: each entry costs its own lstat
  // instead of a resolution of its whole path.
  std::optional<std::string> host;
  return WalkForLinks(root, path, [&host](const std::string& entry) {
    struct stat info {};
    try {
      if (!host) {
        host = HostPath(entry);
        if (lstat(host->c_str(), &info) != 0) return EntryKind{};
      } else {
        const size_t separator = entry.find_last_of("\\/");
        host = posix::HostChild(*host, entry.substr(separator + 1), info);
        if (!host) return EntryKind{};
      }
    } catch (const OsError&) {
      return EntryKind{};
    }
    return EntryKind{true, S_ISLNK(info.st_mode)};
  });
}

std::vector<std::string> ListFiles(const std::string& folder) {
  const std::string host = HostPath(folder);
  std::unique_ptr<DIR, DirCloser> dir(opendir(host.c_str()));
  if (!dir) ThrowErrno(folder, errno);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    struct stat info {};
    const std::string name = entry->d_name;
    if (stat((host + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> ListFolders(const std::string& folder) {
  const std::string host = HostPath(folder);
  std::unique_ptr<DIR, DirCloser> dir(opendir(host.c_str()));
  if (!dir) ThrowErrno(folder, errno);
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir.get())) {
    struct stat info {};
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (lstat((host + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<FolderEntry> FolderEntries(const std::string& folder) {
  const std::string host = HostPath(folder);
  std::unique_ptr<DIR, DirCloser> dir(opendir(host.c_str()));
  if (!dir) ThrowErrno(folder, errno);
  std::vector<FolderEntry> entries;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (lstat((host + "/" + name).c_str(), &info) != 0) ThrowErrno(folder + "\\" + name, errno);
    const FolderEntryKind kind = S_ISLNK(info.st_mode)   ? FolderEntryKind::kLink
                                 : S_ISDIR(info.st_mode) ? FolderEntryKind::kFolder
                                 : S_ISREG(info.st_mode) ? FolderEntryKind::kFile
                                                         : FolderEntryKind::kOther;
    entries.push_back({name, kind});
  }
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::string ReadFileBytes(const std::string& path) {
  return ReadRange(path, 0, static_cast<size_t>(FileSize(path)));
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  const std::string host = HostPath(path);
  const bool made = !EntryIsThere(host);
  posix::PowerCutBeforeWrite(host);
  const UniqueFd fd = OpenOrThrow(host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, path);
  if (made) posix::PowerCutMade(host);
  posix::NoteEntryAdded(host);
  WriteAllOrThrow(fd.get(), bytes, path);
  FileChanged();
}

void AppendFileBytes(const std::string& path, std::string_view bytes) {
  const UniqueFd fd = OpenOrThrow(HostPath(path), O_WRONLY | O_CREAT | O_APPEND, path);
  WriteAllOrThrow(fd.get(), bytes, path);
}

bool AppendFileBytesAtSize(const std::string& path, unsigned long long size,
                           std::string_view bytes) {
  std::optional<struct stat> there;
  std::string host;
  try {
    host = posix::HostPathWithLstat(path, there);
  } catch (const OsError&) {
    return false;
  }
  struct stat info {};
  if (there && !S_ISLNK(there->st_mode)) {
    info = *there;
  } else if (::stat(host.c_str(), &info) != 0) {
    return false;
  }
  if (!S_ISREG(info.st_mode) || static_cast<unsigned long long>(info.st_size) != size) {
    return false;
  }
  posix::AppendKeepingOpen(host, there ? &*there : nullptr, bytes, path);
  return true;
}

unsigned long long FileSize(const std::string& path) {
  struct stat info {};
  if (!StatOfPath(path, info)) ThrowErrno(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowErrno(path, EISDIR);
  return static_cast<unsigned long long>(info.st_size);
}

std::int64_t FileWriteTime(const std::string& path) {
  struct stat info {};
  if (!StatOfPath(path, info)) ThrowErrno(path, errno);
  return static_cast<std::int64_t>(info.st_mtime);
}

std::string ReadFileTail(const std::string& path, size_t count) {
  const unsigned long long size = FileSize(path);
  const unsigned long long start = size > count ? size - count : 0;
  return ReadRange(path, static_cast<off_t>(start), static_cast<size_t>(size - start));
}

std::string ReadFileHead(const std::string& path, size_t count) {
  return ReadRange(path, 0, count);
}

struct OutputFile::Handle {
  UniqueFd fd;
};

OutputFile::OutputFile(const std::string& path, Opening opening)
    : handle_(std::make_unique<Handle>(Handle{OpenOrThrow(
          HostPath(path),
          O_WRONLY | O_CREAT | O_NOFOLLOW | (opening == Opening::kAppend ? O_APPEND : O_TRUNC),
          path)})),
      path_(path) {}

OutputFile::~OutputFile() = default;

void OutputFile::Write(std::string_view bytes) {
  if (!handle_->fd) ThrowErrno(path_, EBADF);
  WriteAllOrThrow(handle_->fd.get(), bytes, path_);
}

void OutputFile::Close() {
  const int fd = handle_->fd.Release();
  if (fd >= 0 && ::close(fd) != 0) ThrowErrno(path_, errno);
}

}  // namespace rz::platform
