/*
 * Finds the running executable's path and derives its folder and SHA-256 digest from it.
 */
#include "platform/program.h"

#include <vector>

#include "platform/win32/wide.h"

namespace rz::platform {

std::string ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) win32::ThrowLastError("GetModuleFileNameW");
    // A length equal to the buffer size means the path was cut, so the buffer doubles and the call
    // repeats.
    if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  // Keeps the final backslash, so a file name can be appended directly.
  return path.substr(0, path.find_last_of('\\') + 1);
}

}  // namespace rz::platform

namespace rz::platform {

Sha256Digest RunningProgramDigest() { return Sha256OfFile(ProgramPath()); }

}  // namespace rz::platform
