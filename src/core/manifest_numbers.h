#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rz {

// The highest number of a manifest that the launcher accepted, for each release folder, so that
// an older manifest sent again is refused (core/release_manifest.h). Kept in the install root's
// manifests folder as "numeros.txt": one line per folder, its name, a blank and the number in
// decimal, each ended by CR LF, ordered by folder name:
//
//   Estavel 1798848000
//   Ferramentas 1798761600
inline constexpr const char* kManifestNumbersFileName = "numeros.txt";
// A few dozen folders stay far below this; anything larger is not the launcher's record.
inline constexpr unsigned long long kManifestNumbersMaxSize = 64 * 1024;

class ManifestNumbers {
 public:
  // The record that text holds; anything else gives nothing and why (Portuguese, for the log): a
  // folder name that a manifest could not name, a number that is not decimal from 1 without a
  // leading zero within 64 bits, a folder listed twice (letter case ignored), a line not ended
  // by CR LF. An empty text is an empty record.
  static std::optional<ManifestNumbers> Parse(std::string_view text, std::string& refusal);

  // The highest number accepted for a release folder (letter case ignored); 0 when none was.
  unsigned long long Highest(std::string_view folder) const;

  // Notes a number accepted for folder; true when it is higher than the one noted before.
  bool Raise(const std::string& folder, unsigned long long number);

  // The text of the record, as Parse reads it.
  std::string Text() const;

 private:
  std::map<std::string, std::pair<std::string, unsigned long long>>
      numbers_;  // by name in capitals
};

}  // namespace rz
