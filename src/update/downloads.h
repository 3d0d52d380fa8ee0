#pragma once

#include <optional>
#include <string>

#include "context/launcher.h"

namespace rz {

// Downloads one release file to the install root: ReleaseBaseUrl + "/" + prefix + relative path.
// The error text is empty on success, otherwise the failure's own message (logged as well).
void BaixarArquivo(Launcher& launcher, const std::string& relativePath, const std::string& prefix,
                   std::string& errorText);

// Downloads ReleaseBaseUrl + "/" + remote path to the given local path.
void BaixarArquivoPara(Launcher& launcher, const std::string& remotePath,
                       const std::string& localPath, std::string& errorText);

// Fetches a file listing into the install root; true when it lies there now.
bool BaixarListagem(Launcher& launcher, const std::string& listingName);

// Fetches the tools that the tools folder lacks ("7z.exe", "7z.dll", "SincroBase.exe").
void VerificarFerramentas(Launcher& launcher);

// Fetches the database client libraries beside the program, overwriting them.
void BaixarEssenciais(Launcher& launcher);

}  // namespace rz
