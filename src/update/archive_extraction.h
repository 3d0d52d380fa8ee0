#pragma once

#include <optional>
#include <string>

#include "context/launcher.h"

namespace rz {

// Extracts an archive with the tools folder's "7z.exe" into a folder (ending in "\"): full
// paths, every existing file overwritten, the program hidden and waited for. 7-Zip unpacks into a
// folder of its own below kArchiveStagingFolder first; only when it ended with 0 and everything
// it made there is a plain file or folder with a name the install root accepts (no link, no
// junction, no device name) do the files move into the destination, each by a rename over what
// lay there, none through a link. Nothing when all of them are in place; otherwise why not: 7-Zip
// did not start (a missing or refused tool), ended with a warning or an error, or unpacked
// something refused (then nothing of the archive reached the destination), or a move failed
// (then only the files before it are there). The staging folder goes in every case.
std::optional<std::string> ExtrairArquivo(Launcher& launcher, const std::string& archive,
                                          const std::string& destinationFolder);

// The database archive: "BANCO.ZIP" whatever the letter case of its name.
bool IsDatabaseArchive(const std::string& path);

}  // namespace rz
