#pragma once

#include <string>

#include "platform/crypto.h"

namespace rz::platform {

// The running program file as a Windows path, and its folder with a trailing "\".
std::string ProgramPath();
std::string ProgramFolder();

// The SHA-256 of the running program's own bytes: on posix of the image the process runs
// (whatever its name now), on Windows of the file the image was loaded from, which cannot be
// written while it runs. Asked at the start, before the launcher moves its file. Throws OsError.
Sha256Digest RunningProgramDigest();

}  // namespace rz::platform
