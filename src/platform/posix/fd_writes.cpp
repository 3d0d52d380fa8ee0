/*
 * Turns errno values into OsError and repeats write until the whole view has gone out.
 */
#include "platform/posix/fd_writes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace rz::platform::posix {

void ThrowErrno(const std::string& what, int error) {
  throw OsError(std::string(std::strerror(error)) + " (" + what + ")");
}

void WriteAllOrThrow(int fd, std::string_view bytes, const std::string& shown) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(shown, errno);
    }
    // If 3 of 10 bytes were taken, the next round offers the remaining 7.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace rz::platform::posix
