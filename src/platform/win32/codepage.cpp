/*
 * Converts text between the process's ANSI code page and UTF-8, with UTF-16 as the step between.
 * Both directions call the system twice: once without a buffer to learn the length, once to
 * convert.
 */
#include "platform/codepage.h"

#include "platform/win32/wide.h"

namespace rz::platform {

unsigned AnsiCodePage() { return GetACP(); }

std::string AnsiToUtf8(std::string_view ansi) {
  if (ansi.empty()) return {};
  // The size is passed explicitly, so the view needs no terminator and none is counted.
  const int length =
      MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), length);
  return win32::Narrow(wide);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  const std::wstring wide = win32::Wide(utf8);
  if (wide.empty()) return {};
  // Characters the code page lacks are silently replaced by a similar or default one.
  const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), length,
                      nullptr, nullptr);
  return ansi;
}

}  // namespace rz::platform
