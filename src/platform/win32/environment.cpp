/*
 * Reads an environment variable, telling an unset one (nullopt) from one set to nothing (an empty
 * string).
 */
#include "platform/environment.h"

#include <vector>

#include "platform/win32/wide.h"

namespace rz::platform {

std::optional<std::string> EnvironmentValue(const std::string& name) {
  const std::wstring wideName = win32::Wide(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    // A length of 0 is also the answer for an empty value, so a leftover not-found code must not
    // be mistaken for this call's.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
    // When the buffer is too small, length already counts the terminator. The loop asks again
    // because the value may have grown meanwhile.
    buffer.resize(length + 1);
  }
}

}  // namespace rz::platform
