#pragma once

#include <string>

// The user's desktop folder and the shortcuts on it: Windows shell links (".lnk") on Windows,
// freedesktop entries (".desktop") on posix. Paths are Windows paths on both sides.
namespace rz::platform {

// The current user's desktop folder, without a trailing "\"; empty when it cannot be found.
// Windows: the shell's CSIDL_DESKTOP (not the all-users desktop). posix: $XDG_DESKTOP_DIR, else
// what `xdg-user-dir DESKTOP` answers, else ~/Desktop.
std::string DesktopFolder();

// What a shortcut carries; nothing else (arguments, icon, hot key) is ever set.
struct ShortcutFields {
  std::string description;
  std::string target;
  std::string workingFolder;
};

// The file name of a shortcut called name: name + ".lnk" on Windows, name + ".desktop" on posix.
std::string ShortcutFileName(const std::string& name);

// Writes a new shortcut file at path. An existing file there is never replaced: the result is
// then false and the file stays as it was; a save that fails is false as well. Throws OsError when
// the shell's link objects cannot be created.
bool WriteShortcut(const std::string& path, const ShortcutFields& fields);

// Reads a shortcut file back; throws OsError when it cannot be read.
ShortcutFields ReadShortcut(const std::string& path);

}  // namespace rz::platform
