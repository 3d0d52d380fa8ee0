/*
 * Converts between the program's UTF-8 text and the wide strings of the Windows API, and turns
 * Windows error codes into OsError messages.
 */
#include "platform/win32/wide.h"

#include "platform/os_error.h"
#include "platform/unicode.h"

namespace rz::platform::win32 {

std::wstring Wide(std::string_view utf8) {
  const std::u16string text = Utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

std::string Narrow(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the function writes a pointer where it normally writes text, hence the
  // cast; IGNORE_INSERTS leaves marks such as %1 alone, since no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) message = Narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "System error " + std::to_string(error) + ".";
  return message;
}

void ThrowLastError(const std::string& what) {
  // Read before anything else, because building the message makes Windows calls that can replace
  // the thread's last error.
  const DWORD error = GetLastError();
  if (error == ERROR_SUCCESS) throw OsError("The operation failed (" + what + ")");
  throw OsError(SystemMessage(error) + " (" + what + ")");
}

}  // namespace rz::platform::win32
