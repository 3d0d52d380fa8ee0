#include "platform/program.h"

#include <limits.h>
#include <unistd.h>

#include <string>

#include "platform/os_error.h"
#include "platform/pinned_file.h"
#include "platform/posix/host_path.h"

namespace rz::platform {

std::string ProgramPath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) throw OsError("The running program's path cannot be read.");
  return posix::WindowsPathOf(std::string(buffer, static_cast<size_t>(length)));
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  return path.substr(0, path.find_last_of('\\') + 1);
}

}  // namespace rz::platform

namespace rz::platform {

// /proc/self/exe opens the image itself, even after a rename or a new file under its name.
Sha256Digest RunningProgramDigest() {
  return PinnedFile(posix::WindowsPathOf("/proc/self/exe")).Sha256();
}

}  // namespace rz::platform
