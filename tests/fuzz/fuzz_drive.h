#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_check.h"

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

}  // namespace rz::fuzz
