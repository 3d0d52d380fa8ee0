#pragma once

#include <string>

#include "context/launcher.h"

namespace rz {

// Extracts an archive with the tools folder's "7z.exe" into a folder (ending in "\"): full
// paths, every existing file overwritten without asking, the program hidden and waited for. Its
// exit code is not looked at: a failed extraction is not detected.
void ExtrairArquivo(Launcher& launcher, const std::string& archive,
                    const std::string& destinationFolder);

// The database archive: "BANCO.ZIP" whatever the letter case of its name.
bool IsDatabaseArchive(const std::string& path);

}  // namespace rz
