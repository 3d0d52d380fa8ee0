#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/layout.h"
#include "fuzz_check.h"
#include "platform/files.h"

namespace rz::fuzz {

// Drive C of a target whose code reads and writes files: a new folder in the temporary folder
// ($TMPDIR, else /tmp) that the posix layer takes as drive C, made once per run and removed when
// the run ends normally.
inline void UseScratchDriveC() {
  // Kept to the end of the process: the removal at exit runs after static objects are gone.
  static const std::string* const folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    auto* path = new std::string(std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                                 "/rizuviva-fuzz-XXXXXX");
    Expect(mkdtemp(path->data()) != nullptr, "a scratch drive C can be made");
    Expect(setenv("RIZUVIVA_DRIVE_C", path->c_str(), 1) == 0, "drive C can be mapped");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return path;
  }();
}

// The input as the file at path (a Windows path under the install root) of the scratch drive C.
inline void PutInputAt(const std::string& path, const std::uint8_t* data, std::size_t size) {
  UseScratchDriveC();
  static const bool installRoot = (platform::MakeDirectories(kInstallRoot), true);
  (void)installRoot;
  platform::WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace rz::fuzz
