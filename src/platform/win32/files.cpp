#include "platform/files.h"

#include <aclapi.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/crash_points.h"
#include "platform/link_walk.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::ThrowLastError;
using win32::UniqueHandle;
using win32::Wide;

// A search handle must be ended by FindClose, not by CloseHandle.
struct FindCloser {
  void operator()(HANDLE handle) const { FindClose(handle); }
};

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

UniqueHandle OpenOrThrow(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  UniqueHandle file(CreateFileW(Wide(path).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) ThrowLastError(path);
  return file;
}

void WriteAllOrThrow(HANDLE file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // WriteFile takes a 32-bit count, so a round writes at most 1 GB. The view advances by what
    // was really written, so a partial write is continued.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) ThrowLastError(path);
    bytes.remove_prefix(written);
  }
}

std::string ReadRange(const std::string& path, unsigned long long offset, size_t count) {
  // Writers are tolerated, so a file that another program is still writing can be read.
  const UniqueHandle file =
      OpenOrThrow(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file.get(), position, nullptr, FILE_BEGIN)) ThrowLastError(path);
  std::string bytes(count, '\0');
  size_t total = 0;
  while (total < count) {
    DWORD got = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - total, 1 << 30));
    if (!ReadFile(file.get(), bytes.data() + total, chunk, &got, nullptr)) ThrowLastError(path);
    // The file ended early. The result is cut to what was read: asking for 100 bytes of a 40-byte
    // file gives 40.
    if (got == 0) break;
    total += got;
  }
  bytes.resize(total);
  return bytes;
}

}  // namespace

std::string NativePath(const std::string& path) { return path; }

bool FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeDirectories(const std::string& path) {
  // Trailing separators are dropped, but three characters are kept so that "C:\" stays the root
  // and does not become "C:", the drive's current folder.
  std::string folder = path;
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (folder.empty() || DirectoryExists(folder)) return;
  const size_t parentEnd = folder.find_last_of("\\/");
  if (parentEnd != std::string::npos && parentEnd > 0) {
    // Parents are made first: "C:\a\b" asks for "C:\a\", which asks for "C:\", which exists and
    // ends the recursion. The separator is passed along to keep the root intact.
    MakeDirectories(folder.substr(0, parentEnd + 1));
  }
  // Another process may create the folder after the check above, which is no failure.
  if (!CreateDirectoryW(Wide(folder).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    ThrowLastError(path);
  }
}

// Moves are written through: when MoveFileExW returns, the new name is on the disk.
void MoveFileReplacing(const std::string& from, const std::string& to) {
  // MOVEFILE_COPY_ALLOWED lets a move to another volume be done as a copy followed by a deletion.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    ThrowLastError(from + " -> " + to);
  }
  FileChanged();
}

void RenameFileReplacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_COPY_ALLOWED, a target on another volume is an error and not a copy, which
  // could be left half done.
  if (!MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ThrowLastError(from + " -> " + to);
  }
  FileChanged();
}

namespace {

// A file to be written over, through its own entry. A new one is made only where nothing lies at
// the name (a link there is something). An existing one is opened as the entry it is, never what
// a link or junction put at its name points to, and only when it is a plain file (with that one
// name when oneName asks it: not a hard link to a file elsewhere); it is emptied through the
// handle, unless truncate is off (written on at its end). Opening by name with CREATE_ALWAYS would
// write through a link at the name, which a check of the name before cannot rule out.
UniqueHandle OpenToWriteOver(const std::string& path, DWORD access, bool oneName, bool& made,
                             bool truncate = true) {
  const std::wstring wide = Wide(path);
  // Not following a link at the name: a link to nothing would otherwise have its target made.
  UniqueHandle out(CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  made = static_cast<bool>(out);
  if (made) return out;
  if (GetLastError() != ERROR_FILE_EXISTS) ThrowLastError(path);
  out = UniqueHandle(CreateFileW(wide.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out) ThrowLastError(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(out.get(), &info)) ThrowLastError(path);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      (oneName && info.nNumberOfLinks != 1)) {
    SetLastError(ERROR_CANT_ACCESS_FILE);
    ThrowLastError(path);
  }
  if (truncate && !SetEndOfFile(out.get())) ThrowLastError(path);
  return out;
}

UniqueHandle OpenCopyTarget(const std::string& to, bool overwrite, bool& made) {
  if (!overwrite) {
    UniqueHandle out(CreateFileW(Wide(to).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
    if (!out) ThrowLastError(to);
    made = true;
    return out;
  }
  return OpenToWriteOver(to, GENERIC_WRITE | DELETE, true, made);
}

// Copies the whole content of in (from its start) over to; a copy that fails leaves no target.
void CopyContents(HANDLE in, const std::string& shownFrom, const std::string& to, bool overwrite) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(in, start, nullptr, FILE_BEGIN)) ThrowLastError(shownFrom);
  bool made = false;
  UniqueHandle out = OpenCopyTarget(to, overwrite, made);
  try {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        ThrowLastError(shownFrom);
      }
      if (got == 0) break;
      WriteAllOrThrow(out.get(), std::string_view(buffer.data(), got), to);
    }
  } catch (...) {
    // Through the handle: the entry that was written, not whatever lies at its name by now.
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    SetFileInformationByHandle(out.get(), FileDispositionInfo, &dispose, sizeof dispose);
    throw;
  }
}

}  // namespace

void CopyFileTo(const std::string& from, const std::string& to, bool overwrite) {
  const UniqueHandle in(CreateFileW(Wide(from).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) ThrowLastError(from);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(in.get(), &info)) ThrowLastError(from);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    ThrowLastError(from);
  }
  CopyContents(in.get(), from, to, overwrite);
  FileChanged();
}

// The pinned handle shares reading only, so the file cannot change while it is read.
void CopyPinnedFileTo(const PinnedFile& from, const std::string& to, bool overwrite) {
  CopyContents(reinterpret_cast<HANDLE>(from.Native()), from.Path(), to, overwrite);
  FileChanged();
}

void RemoveFile(const std::string& path) {
  if (!DeleteFileW(Wide(path).c_str())) ThrowLastError(path);
  FileChanged();
}

void AppendFileDurably(const std::string& path, std::string_view bytes) {
  {
    // With append access alone, writes land at the end of the file and cannot alter what is there.
    // Sharing only reads keeps a second writer out.
    const UniqueHandle file = OpenOrThrow(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
    // A staged crash: the first half of the bytes is written, 5 of 11 for example, and the process
    // is killed before the flush, leaving a torn append behind.
    if (AppendIsTorn()) {
      WriteAllOrThrow(file.get(), bytes.substr(0, bytes.size() / 2), path);
      KillThisProcessHard();
    }
    WriteAllOrThrow(file.get(), bytes, path);
    if (!FlushFileBuffers(file.get())) ThrowLastError(path);
  }
  FileChanged();
}

void WriteFileDurably(const std::string& path, std::string_view bytes) {
  const std::string staged = path + ".gravando";
  try {
    {
      bool made = false;
      const UniqueHandle file = OpenToWriteOver(staged, GENERIC_WRITE, false, made);
      WriteAllOrThrow(file.get(), bytes, staged);
      if (!FlushFileBuffers(file.get())) ThrowLastError(staged);
    }
    if (!MoveFileExW(Wide(staged).c_str(), Wide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ThrowLastError(path);
    }
  } catch (...) {
    DeleteFileW(Wide(staged).c_str());
    throw;
  }
  FileChanged();
}

void FlushFileSystemOf(const std::string& path) noexcept {
  // Only paths with a drive letter are handled: "C:\data\x" flushes the volume "\\.\C:". Network
  // and relative paths return without doing anything.
  if (path.size() < 2 || path[1] != ':') return;
  const std::wstring volume = L"\\\\.\\" + Wide(path.substr(0, 2));
  UniqueHandle handle(CreateFileW(volume.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
  // Opening a volume for writing takes administrators' rights; without them the flush is skipped
  // silently.
  if (handle) FlushFileBuffers(handle.get());
}

void FlushFileToDisk(const std::string& path) {
  // FlushFileBuffers needs write access even though nothing is written. The wide sharing lets the
  // open succeed while others are using the file.
  const UniqueHandle file = OpenOrThrow(
      path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!FlushFileBuffers(file.get())) ThrowLastError(path);
}

void RemoveFileDurably(const std::string& path) { RemoveFile(path); }

void AdoptIntoFolder(const std::string& path) noexcept {
  const std::wstring wide = Wide(path);
  // This stream marks a file as downloaded. The call fails where there is none, which does not
  // matter.
  DeleteFileW((wide + L":Zone.Identifier").c_str());
  // An empty access list that is not protected: the file keeps no entries of its own and takes
  // the inheritable ones of its folder.
  ACL empty{};
  // The bare header is a valid list with no entries. A null list would mean something else: full
  // access for everybody.
  if (InitializeAcl(&empty, sizeof empty, ACL_REVISION)) {
    SetNamedSecurityInfoW(const_cast<LPWSTR>(wide.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                          nullptr, nullptr, &empty, nullptr);
  }
}

void RemoveEmptyDirectory(const std::string& path) {
  if (!RemoveDirectoryW(Wide(path).c_str())) ThrowLastError(path);
}

std::optional<std::string> FirstLinkOnTheWay(const std::string& root, const std::string& path) {
  return WalkForLinks(root, path, [](const std::string& entry) {
    // The attributes are those of the entry itself, not of a link's target, so junctions and
    // symbolic links both show as reparse points.
    const DWORD attributes = Attributes(entry);
    if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind{};
    return EntryKind{true, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
  });
}

namespace {

// The names of the entries directly in folder that keep accepts, in name order; none for a folder
// that holds nothing.
template <typename Keep>
std::vector<std::string> ListEntries(const std::string& folder, Keep keep) {
  std::string pattern = folder;
  // "C:\data" becomes "C:\data\*" and "C:\" becomes "C:\*"; an empty folder name searches the
  // current folder.
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found{};
  std::unique_ptr<void, FindCloser> search(FindFirstFileW(Wide(pattern).c_str(), &found));
  std::vector<std::string> names;
  if (search.get() == INVALID_HANDLE_VALUE) {
    // Released so that FindClose is not called on an invalid handle.
    search.release();
    // An empty drive root gives this code, having no "." entry to find. A missing folder gives a
    // different one and throws.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return names;
    ThrowLastError(folder);
  }
  do {
    if (keep(found)) names.push_back(Narrow(found.cFileName));
  } while (FindNextFileW(search.get(), &found));
  // The file system decides the order of a search, so the names are sorted here, by bytes: "B"
  // comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> ListFiles(const std::string& folder) {
  return ListEntries(folder, [](const WIN32_FIND_DATAW& found) {
    // This also drops "." and "..", which are directories.
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  });
}

// Folders reached through a junction or a link are not listed: what lies behind them is
// another place.
std::vector<std::string> ListFolders(const std::string& folder) {
  return ListEntries(folder, [](const WIN32_FIND_DATAW& found) {
    const std::wstring name = found.cFileName;
    return name != L"." && name != L".." && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
           !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  });
}

std::vector<FolderEntry> FolderEntries(const std::string& folder) {
  std::vector<FolderEntry> entries;
  ListEntries(folder, [&entries](const WIN32_FIND_DATAW& found) {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") return false;
    const DWORD attributes = found.dwFileAttributes;
    const FolderEntryKind kind =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FolderEntryKind::kLink
        : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FolderEntryKind::kFolder
        : (attributes & FILE_ATTRIBUTE_DEVICE)      ? FolderEntryKind::kOther
                                                    : FolderEntryKind::kFile;
    entries.push_back({Narrow(found.cFileName), kind});
    return false;
  });
  std::sort(entries.begin(), entries.end(),
            [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}

std::string ReadFileBytes(const std::string& path) {
  // The size is taken before the file is opened, so bytes appended after that are not read, and a
  // file that shrank gives fewer.
  return ReadRange(path, 0, static_cast<size_t>(FileSize(path)));
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  bool made = false;
  const UniqueHandle file = OpenToWriteOver(path, GENERIC_WRITE, false, made);
  WriteAllOrThrow(file.get(), bytes, path);
  FileChanged();
}

void AppendFileBytes(const std::string& path, std::string_view bytes) {
  const UniqueHandle file = OpenOrThrow(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
  WriteAllOrThrow(file.get(), bytes, path);
}

bool AppendFileBytesAtSize(const std::string& path, unsigned long long size,
                           std::string_view bytes) {
  // A file that cannot be opened (missing, a folder, held by another program) is not the one
  // the caller knows.
  const UniqueHandle file(CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER current{};
  if (!GetFileSizeEx(file.get(), &current) ||
      static_cast<unsigned long long>(current.QuadPart) != size) {
    return false;
  }
  WriteAllOrThrow(file.get(), bytes, path);
  return true;
}

unsigned long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    ThrowLastError(path);
  }
  // The query succeeds for folders too, so they are refused here with an error code set by hand.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    SetLastError(ERROR_ACCESS_DENIED);
    ThrowLastError(path);
  }
  return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::int64_t FileWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    ThrowLastError(path);
  }
  // 100-nanosecond steps since 1601-01-01.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

std::string ReadFileTail(const std::string& path, size_t count) {
  const unsigned long long size = FileSize(path);
  // Comparing first keeps the unsigned subtraction from wrapping: for a count of 100, a size of
  // 1000 starts at 900 and a size of 40 at 0.
  const unsigned long long start = size > count ? size - count : 0;
  return ReadRange(path, start, static_cast<size_t>(size - start));
}

std::string ReadFileHead(const std::string& path, size_t count) {
  return ReadRange(path, 0, count);
}

struct OutputFile::Handle {
  UniqueHandle file;
};

OutputFile::OutputFile(const std::string& path, Opening opening)
    : handle_(std::make_unique<Handle>(Handle{[&path, opening] {
        bool made = false;
        return OpenToWriteOver(path, GENERIC_WRITE, false, made, opening != Opening::kAppend);
      }()})),
      path_(path) {
  if (opening != Opening::kAppend) return;
  const LARGE_INTEGER none{};
  if (!SetFilePointerEx(handle_->file.get(), none, nullptr, FILE_END)) ThrowLastError(path);
}

// Defaulted here because destroying handle_ needs the complete Handle type.
OutputFile::~OutputFile() = default;

void OutputFile::Write(std::string_view bytes) {
  // Writing after Close is reported as an invalid handle.
  if (!handle_->file) {
    SetLastError(ERROR_INVALID_HANDLE);
    ThrowLastError(path_);
  }
  WriteAllOrThrow(handle_->file.get(), bytes, path_);
}

void OutputFile::Close() {
  if (!handle_->file) return;
  // Ownership is given up before closing, so a failed CloseHandle is not repeated by the
  // destructor, and a second Close does nothing.
  const HANDLE file = handle_->file.Release();
  if (!CloseHandle(file)) ThrowLastError(path_);
}

}  // namespace rz::platform
