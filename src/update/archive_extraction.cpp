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

void ExtrairArquivo(Launcher& launcher, const std::string& archive,
                    const std::string& destinationFolder) {
  ExecutarProcesso(launcher, kToolsFolder + "7z.exe", 0, true,
                   ExtractionParameters(archive, destinationFolder));
}

bool IsDatabaseArchive(const std::string& path) {
  return UpperAsciiLetters(FileNameOf(path)) == "BANCO.ZIP";
}

}  // namespace rz
