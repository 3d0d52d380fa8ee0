#pragma once

#include <string>

namespace rz::platform {

// Separators of the regional settings: the user locale on Windows, the process locale
// (LC_ALL, LC_NUMERIC, LC_TIME, LANG) on posix.
struct RegionalFormats {
  std::string decimalSeparator = ".";
  std::string dateSeparator = "/";
  std::string timeSeparator = ":";
};

RegionalFormats UserRegionalFormats();

}  // namespace rz::platform
