/*
 * Opens a regular file once by its Windows path and holds the descriptor until the object is
 * destroyed or moved from. Size and OpenName work from that descriptor, while the path serves the
 * error messages; a move leaves kNone behind.
 */
#include "platform/pinned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/os_error.h"
#include "platform/posix/host_path.h"

namespace rz::platform {
namespace {

constexpr std::intptr_t kNone = -1;

[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw OsError(std::string(std::strerror(error)) + " (" + what + ")");
}

}  // namespace

PinnedFile::PinnedFile(const std::string& path) : path_(path), native_(kNone) {
  const int fd = ::open(posix::HostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(path, errno);
  native_ = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    // A constructor that throws runs no destructor, so the descriptor is closed by hand.
    const int error = errno != 0 ? errno : EISDIR;
    ::close(fd);
    native_ = kNone;
    ThrowErrno(path, S_ISREG(info.st_mode) ? error : EISDIR);
  }
}

PinnedFile::PinnedFile(PinnedFile&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, kNone)) {}

PinnedFile& PinnedFile::operator=(PinnedFile&& other) noexcept {
  // A self-move would otherwise close the descriptor and keep its number.
  if (this != &other) {
    if (native_ != kNone) ::close(static_cast<int>(native_));
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

PinnedFile::~PinnedFile() {
  if (native_ != kNone) ::close(static_cast<int>(native_));
}

unsigned long long PinnedFile::Size() const {
  struct stat info {};
  if (fstat(static_cast<int>(native_), &info) != 0) ThrowErrno(path_, errno);
  return static_cast<unsigned long long>(info.st_size);
}

// Process 812 holding descriptor 5 gives /proc/812/fd/5, which leads to the file only while the
// descriptor stays open.
std::string PinnedFile::OpenName() const {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(native_);
}

}  // namespace rz::platform
