/*
 * Reads and writes an INI file key by key. The typed reads and writes all pass through ReadString
 * and WriteString, which hand over to the profile functions, and decimals use the same regional
 * separator in both directions. ReadVersions builds on the reads to fill the two versions in the
 * process state.
 */
#include "core/settings_file.h"

#include "core/number_format.h"
#include "platform/files.h"
#include "platform/profile_ini.h"

namespace rz {

bool SettingsFile::Exists() const { return platform::FileExists(path_); }

std::string SettingsFile::ReadString(const std::string& section, const std::string& key,
                                     const std::string& fallback) const {
  return platform::ReadProfileText(path_, section, key, fallback);
}

int SettingsFile::ReadInteger(const std::string& section, const std::string& key,
                              int fallback) const {
  // The empty fallback makes an absent key look like an empty value, so both end in the caller's
  // default.
  return ParseInteger(ReadString(section, key, "")).value_or(fallback);
}

double SettingsFile::ReadFloat(const std::string& section, const std::string& key,
                               double fallback) const {
  const std::string text = ReadString(section, key, "");
  if (text.empty()) return fallback;
  return ParseNumber(text, formats_.decimalSeparator).value_or(fallback);
}

void SettingsFile::WriteString(const std::string& section, const std::string& key,
                               const std::string& value) {
  platform::WriteProfileText(path_, section, key, value);
}

void SettingsFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void SettingsFile::WriteFloat(const std::string& section, const std::string& key, double value) {
  WriteString(section, key, FormatNumber(value, formats_.decimalSeparator));
}

void ReadVersions(const SettingsFile& settings, ProcessState& state) {
  if (!settings.Exists()) {
    state.versaoGeral = kVersionWithoutSettings;
    state.versaoGeralUp = kVersionWithoutSettings;
    return;
  }
  state.versaoGeral = settings.ReadFloat(kConfigSection, kKeyVersaoGeral, state.versaoGeral);
  // Must follow the line above, whose result is the fallback here: a file with versaoGeral at 2
  // and no versaoGeralUp gives 2 for both.
  state.versaoGeralUp = settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, state.versaoGeral);
}

}  // namespace rz
