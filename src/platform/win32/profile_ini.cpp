/*
 * Reads and writes single text values of INI files through the Windows profile functions.
 */
#include "platform/profile_ini.h"

#include "platform/win32/wide.h"

namespace rz::platform {

using win32::Narrow;
using win32::Wide;

std::string ReadProfileText(const std::string& file, const std::string& section,
                            const std::string& key, const std::string& fallback) {
  // Room for 2047 characters and the terminator; a longer value comes back cut to that length
  // without an error.
  wchar_t buffer[2048] = {};
  const DWORD length =
      GetPrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(fallback).c_str(),
                               buffer, 2048, Wide(file).c_str());
  return Narrow(std::wstring_view(buffer, length));
}

void WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
  // Keeps an error left by an earlier call from being reported as this one's.
  SetLastError(ERROR_SUCCESS);
  if (!WritePrivateProfileStringW(Wide(section).c_str(), Wide(key).c_str(), Wide(value).c_str(),
                                  Wide(file).c_str())) {
    win32::ThrowLastError(file);
  }
}

}  // namespace rz::platform
