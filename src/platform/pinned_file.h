#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/crypto.h"

namespace rz::platform {

// A file held open from the moment it is checked until it has been used, so that what is
// started or loaded is the file that was checked, not whatever lies under its name a moment
// later. On Windows it is opened with sharing for reading only: nobody may write, delete or
// rename it while it is held. On posix a start or a load goes through this open file itself
// (OpenName), whatever happens to the name meanwhile.
class PinnedFile {
 public:
  // Throws OsError when the file cannot be opened so (missing, a folder, open for writing).
  explicit PinnedFile(const std::string& path);
  PinnedFile(PinnedFile&& other) noexcept;
  PinnedFile& operator=(PinnedFile&& other) noexcept;
  PinnedFile(const PinnedFile&) = delete;
  PinnedFile& operator=(const PinnedFile&) = delete;
  ~PinnedFile();

  // The path it was opened by (a Windows path).
  const std::string& Path() const { return path_; }
  unsigned long long Size() const;
  // The SHA-256 of its whole content, read from the open file.
  Sha256Digest Sha256() const;
  // A name through which the system opens this very file: the path itself on Windows, where the
  // name cannot change while the file is held; "/proc/<pid>/fd/<n>" on posix.
  std::string OpenName() const;
  // The descriptor (posix) or the handle (Windows) as a number, for the platform layer only.
  std::intptr_t Native() const { return native_; }

 private:
  std::string path_;
  std::intptr_t native_;
};

}  // namespace rz::platform
