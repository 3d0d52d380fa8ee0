#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pinned_file.h"

// Files and folders, named by Windows paths ("C:\Dezodivurov\PDV\rizuviva.exe"). On posix the
// drive mapping of host_path.h applies and every component is matched without regard to case.
// Failing operations throw OsError with the system's message.
namespace rz::platform {

// The path as this system's own functions and other libraries take it: the Windows path itself
// on Windows, the mapped host path on posix.
std::string NativePath(const std::string& path);

bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the folder and every missing parent; an existing folder is fine.
void MakeDirectories(const std::string& path);

// Moves a file over the target, replacing it; across volumes it is copied and then removed.
void MoveFileReplacing(const std::string& from, const std::string& to);

// Renames a file over the target within one volume, never copying: the target is replaced whole
// or not at all. Fails across volumes.
void RenameFileReplacing(const std::string& from, const std::string& to);

// With overwrite false an existing target is an error and is left as it was. The target is
// written in place, as CopyFileW writes it: a program file in use cannot be overwritten, and a
// copy that fails halfway leaves no file at the target. To replace a file that must never be
// missing, copy beside it and rename.
void CopyFileTo(const std::string& from, const std::string& to, bool overwrite);

// CopyFileTo from a file held pinned: the copy holds the bytes that were checked.
void CopyPinnedFileTo(const PinnedFile& from, const std::string& to, bool overwrite);

void RemoveFile(const std::string& path);

// The durable forms, for the files that a crash or a power cut must find as they were left:
// when they return, the change is on the disk, not only in the system's cache (on posix the file
// and its folder are synced; on Windows the file's buffers are flushed and moves are written
// through).
// Appends to an existing file or creates it.
void AppendFileDurably(const std::string& path, std::string_view bytes);
// Writes a whole new content beside the file and renames it over the file: a crash leaves the
// old content or the new one, never a part.
void WriteFileDurably(const std::string& path, std::string_view bytes);
// The content of a file written earlier (a copy) goes to the disk.
void FlushFileToDisk(const std::string& path);
// Everything written so far to the file system that holds path goes to the disk (posix: syncfs;
// Windows: the volume's buffers, which needs the elevated launcher's rights, else nothing).
// One call at the end of many copies costs far less than a sync per file.
void FlushFileSystemOf(const std::string& path) noexcept;
// RemoveFile, on the disk when it returns.
void RemoveFileDurably(const std::string& path);

// A program file that came from elsewhere (a browser's download folder) becomes a file of the
// folder it now lies in: the marks of its origin go (the "Zone.Identifier" stream that makes
// Windows warn before each start; the origin attributes that Linux browsers set), and on Windows
// it takes the permissions that its new folder hands down instead of those it brought along.
// Best effort: nothing is reported.
void AdoptIntoFolder(const std::string& path) noexcept;
void RemoveEmptyDirectory(const std::string& path);

// The first entry on the way from root down to path, root itself included, that is a link: a
// symbolic link, a junction or a mount point (on Windows any reparse point). Whatever is done
// through such an entry is done to another place than the path names. The walk ends at the first
// entry that does not exist; nothing when no link was met. path lies under root.
std::optional<std::string> FirstLinkOnTheWay(const std::string& root, const std::string& path);

// Names (not paths) of the files directly in a folder, folders left out, in name order.
std::vector<std::string> ListFiles(const std::string& folder);

// Names of the folders directly in a folder, in name order; a link is not listed as a folder.
std::vector<std::string> ListFolders(const std::string& folder);

// What an entry of a folder is, the entry itself and not what it leads to: a symbolic link, a
// junction, a mount point or any other reparse point is a link.
enum class FolderEntryKind { kFile, kFolder, kLink, kOther };
struct FolderEntry {
  std::string name;
  FolderEntryKind kind;
};
// Every entry directly in a folder, links and all, in name order.
std::vector<FolderEntry> FolderEntries(const std::string& folder);

std::string ReadFileBytes(const std::string& path);
// Creates or truncates the file.
void WriteFileBytes(const std::string& path, std::string_view bytes);
// Appends to an existing file or creates it.
void AppendFileBytes(const std::string& path, std::string_view bytes);
// Appends bytes to the file at path when it is there and size bytes long, and says so; otherwise
// writes nothing and returns false. The size is the one of the file written to, asked once. For
// logs, written line by line: the Linux build keeps the file open for writing between lines, so
// it is not for a file that a program may be started from.
bool AppendFileBytesAtSize(const std::string& path, unsigned long long size,
                           std::string_view bytes);
// Size in bytes; a missing file is an error.
unsigned long long FileSize(const std::string& path);
// When the file was last written, in seconds since 1970-01-01 UTC; a missing file is an error.
std::int64_t FileWriteTime(const std::string& path);
// The last bytes of a file (fewer when the file is shorter).
std::string ReadFileTail(const std::string& path, size_t count);
// The first bytes of a file (fewer when the file is shorter).
std::string ReadFileHead(const std::string& path, size_t count);

// A file written piece by piece: created (or truncated, or with kAppend kept and written on at its
// end) when opened, closed when it goes.
class OutputFile {
 public:
  enum class Opening { kTruncate, kAppend };
  explicit OutputFile(const std::string& path, Opening opening = Opening::kTruncate);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void Write(std::string_view bytes);
  // Closes now, so that an error of the close is seen; the destructor closes silently.
  void Close();

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string path_;
};

}  // namespace rz::platform
