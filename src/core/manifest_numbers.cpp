#include "core/manifest_numbers.h"

#include "core/number_format.h"
#include "core/path_text.h"
#include "core/release_manifest.h"

namespace rz {

std::optional<ManifestNumbers> ManifestNumbers::Parse(std::string_view text, std::string& refusal) {
  refusal.clear();
  if (text.size() > kManifestNumbersMaxSize) {
    refusal = "registro grande demais";
    return std::nullopt;
  }
  ManifestNumbers numbers;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const auto refuse = [&refusal, lineNumber](const std::string& reason) {
      refusal = "linha " + std::to_string(lineNumber) + ": " + reason;
      return std::nullopt;
    };
    const size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return refuse("sem CR LF no fim");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return refuse("linha sem número");
    const std::string folder(line.substr(0, blank));
    if (!IsManifestFolderName(folder)) return refuse("nome de pasta inválido");
    const auto number = ParseDecimalCount(line.substr(blank + 1));
    if (!number || *number == 0) return refuse("número inválido");
    if (!numbers.numbers_.emplace(UpperAsciiLetters(folder), std::make_pair(folder, *number))
             .second) {
      return refuse("pasta repetida " + folder);
    }
  }
  return numbers;
}

unsigned long long ManifestNumbers::Highest(std::string_view folder) const {
  const auto found = numbers_.find(UpperAsciiLetters(std::string(folder)));
  return found == numbers_.end() ? 0 : found->second.second;
}

bool ManifestNumbers::Raise(const std::string& folder, unsigned long long number) {
  auto& noted = numbers_[UpperAsciiLetters(folder)];
  if (number <= noted.second) return false;
  noted = {folder, number};
  return true;
}

std::string ManifestNumbers::Text() const {
  std::string text;
  for (const auto& [key, noted] : numbers_) {
    text += noted.first + " " + std::to_string(noted.second) + "\r\n";
  }
  return text;
}

}  // namespace rz
