#pragma once

#include <optional>
#include <string>

#include "context/launcher.h"

namespace rz {

// Extracts an archive with the tools folder's "7z.exe" into a folder (ending in "\"): full
// paths, every existing file overwritten without asking, the program hidden and waited for.
// Nothing when 7-Zip ran and ended with 0 (no error); otherwise why not: 7-Zip did not start (a
// missing or refused tool), or ended with a warning or an error, and the archive's files may be
// only partly there.
std::optional<std::string> ExtrairArquivo(Launcher& launcher, const std::string& archive,
                                          const std::string& destinationFolder);

// The database archive: "BANCO.ZIP" whatever the letter case of its name.
bool IsDatabaseArchive(const std::string& path);

}  // namespace rz
