/*
 * Reads the user's decimal, date and time separators, with a fixed fallback for each.
 */
#include "platform/regional.h"

#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

std::string UserLocaleText(LCTYPE type, const char* fallback) {
  wchar_t buffer[16] = {};
  const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 16);
  // The length counts the terminator: 0 is a failure and 1 an empty text.
  if (length <= 1) return fallback;
  return win32::Narrow(std::wstring_view(buffer, static_cast<size_t>(length - 1)));
}

}  // namespace

RegionalFormats UserRegionalFormats() {
  return {UserLocaleText(LOCALE_SDECIMAL, "."), UserLocaleText(LOCALE_SDATE, "/"),
          UserLocaleText(LOCALE_STIME, ":")};
}

}  // namespace rz::platform
