#pragma once

#include <string>

#include "core/process_state.h"
#include "platform/regional.h"

namespace rz {

// An INI file read and written one key at a time through the profile functions, with the
// launcher's rules for integers, texts and numbers.
class SettingsFile {
 public:
  SettingsFile(std::string path, platform::RegionalFormats formats)
      : path_(std::move(path)), formats_(std::move(formats)) {}

  const std::string& path() const { return path_; }
  bool Exists() const;

  // An absent key gives the default; a key present with an empty value gives empty text.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& fallback) const;
  // Empty or unparsable values give the default, as an absent key does.
  int ReadInteger(const std::string& section, const std::string& key, int fallback) const;
  double ReadFloat(const std::string& section, const std::string& key, double fallback) const;

  // Throw platform::OsError when the file system refuses the write.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void WriteFloat(const std::string& section, const std::string& key, double value);

 private:
  std::string path_;
  platform::RegionalFormats formats_;
};

// The section and keys of "rizuviva.ini".
inline constexpr const char* kConfigSection = "config";
inline constexpr const char* kKeyInstallType = "installType";
inline constexpr const char* kKeyRelease = "release";
inline constexpr const char* kKeyVersaoGeral = "versaoGeral";
inline constexpr const char* kKeyVersaoGeralUp = "versaoGeralUp";

// The version that a machine without a settings file is taken to have.
inline constexpr double kVersionWithoutSettings = 0.91;

// The version rule: without a settings file both versions are 0.91; otherwise versaoGeral falls
// back to the value in memory and versaoGeralUp to the versaoGeral just read.
void ReadVersions(const SettingsFile& settings, ProcessState& state);

}  // namespace rz
