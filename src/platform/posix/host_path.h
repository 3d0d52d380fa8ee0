#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

// Windows paths on a posix host. Drive C is the folder named by RIZUVIVA_DRIVE_C (default
// ~/.rizuviva/drive_c); drive Z is the host's root, as under Wine, so that any host file has a
// Windows name. "\" and "/" both separate components, "." and ".." are folded as Windows folds
// them, and each component is matched without regard to letter case; a component that does not
// exist keeps the spelling given, so that a new file or folder is created as it was written.
namespace rz::platform::posix {

std::string DriveCHostFolder();

// Throws OsError for a path that names no mapped drive (another drive letter, a UNC path).
std::string HostPath(const std::string& windowsPath);

// HostPath, and the lstat of the entry it names when its resolution took one (nothing when the
// entry is missing or was found under another spelling).
std::string HostPathWithLstat(const std::string& windowsPath, std::optional<struct stat>& there);

// The stat of what a Windows path names (links followed), from the lookups of its resolution
// where they tell: false when nothing is there (errno says why).
bool StatOfPath(const std::string& windowsPath, struct stat& info);

// The entry of the host folder hostFolder that the Windows name component names (letter case
// aside), as HostPath resolves it, with its lstat; nothing when there is none. For walks that go
// down one component at a time and would otherwise resolve every prefix whole.
std::optional<std::string> HostChild(const std::string& hostFolder, const std::string& component,
                                     struct stat& info);

// HostChild for a component known not to be there as spelled, in a folder (no link) whose stat
// the caller has just taken.
std::optional<std::string> HostChildNotAsSpelled(const std::string& hostFolder,
                                                 const struct stat& folderInfo,
                                                 const std::string& component, struct stat& info);

// The host path of a Windows path on drive C taken exactly as spelled, with no lookup: nothing
// when the path is not that plain (another drive, a relative path, "." or ".." or an empty
// component). What lies there, if anything, is what HostPath resolves it to.
std::optional<std::string> SpelledHostPath(const std::string& windowsPath);

// This process added or removed the entry at hostPath. Finding a name without regard to case
// lists its folder; the listing is kept while the folder is unchanged, and these notes keep it
// current through the process's own changes, so that a walk that moves thousands of files does
// not list the same folders again and again. Other programs' changes show in the folder's times.
void NoteEntryAdded(const std::string& hostPath);
void NoteEntryRemoved(const std::string& hostPath);

// The Windows name of an absolute host path: under drive C's folder "C:\...", else "Z:\...".
std::string WindowsPathOf(const std::string& hostPath);

}  // namespace rz::platform::posix
