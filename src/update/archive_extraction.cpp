#include "update/archive_extraction.h"

#include "core/layout.h"
#include "core/path_text.h"
#include "system/windows_integration.h"

namespace rz {
namespace {

// "x -aoa", the archive, then "-o" and the destination folder, each one argument whatever blanks
// they hold. The folder's closing "\" stands after the quote, so that no parser reads "\"" as an
// escaped quote.
std::string ExtractionParameters(const std::string& archive, const std::string& destination) {
  const std::string folder = destination.substr(0, destination.size() - 1);
  return "x -aoa \"" + archive + "\" -o\"" + folder + "\"\\";
}

}  // namespace

std::optional<std::string> ExtrairArquivo(Launcher& launcher, const std::string& archive,
                                          const std::string& destinationFolder) {
  const std::optional<int> exitCode = ExecutarProcessoAteOFim(
      launcher, kToolsFolder + "7z.exe", 0, ExtractionParameters(archive, destinationFolder));
  if (!exitCode) return std::string("7-Zip não pôde ser iniciado");
  if (*exitCode != 0) return "7-Zip terminou com o código " + std::to_string(*exitCode);
  return std::nullopt;
}

bool IsDatabaseArchive(const std::string& path) {
  return UpperAsciiLetters(FileNameOf(path)) == "BANCO.ZIP";
}

}  // namespace rz
