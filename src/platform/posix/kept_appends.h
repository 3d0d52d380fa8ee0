#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

// Files that this process appends to line by line (the log) stay open
// while their path still names them: a line then costs the lookup of its path and the write,
// not an open and a close besides. A file that another program renamed, removed or replaced
// is opened anew. The kept file cannot lend its identity to another one while it is open, so
// that a path whose entry has the kept file's device and inode names the kept file.
namespace rz::platform::posix {

// Appends bytes to the file at hostPath (created when missing). there is the path's lstat when
// it was taken just before, nothing when it names nothing yet. Throws OsError naming shown.
void AppendKeepingOpen(const std::string& hostPath, const struct stat* there,
                       std::string_view bytes, const std::string& shown);

}  // namespace rz::platform::posix
