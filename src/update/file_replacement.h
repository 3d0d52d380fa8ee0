#pragma once

#include <string>
#include <vector>

#include "context/launcher.h"

namespace rz {

// Replaces one installed file from the Update folder: the installed file goes to the backup
// folder of the installed version (not in test mode), the new one is copied in, an archive is
// extracted. True when the new file is in place.
bool AtualizarArquivo(Launcher& launcher, const std::string& relativePath);

// Copies one file from the Update folder into the install root (".fsql" falls back to ".sql");
// the error text is empty on success.
void CopiarDaAtualizacao(Launcher& launcher, const std::string& relativePath,
                         std::string& errorText);

// Restores every file of the listing from the backup folder and clears updateApplied.
void ReverterArquivos(Launcher& launcher, const std::vector<std::string>& listing);

// Takes the prepared version back (versaoGeralUp := versaoGeral) and purges the Update folder.
// A failed write or purge is let through to the caller.
void CancelarAtualizacao(Launcher& launcher);

// Makes the prepared version the installed one (versaoGeral := versaoGeralUp), keeps the Update
// folder's manifest as the installed version's ("Manifestos\VersaoInstalada\"), purges the
// Update folder and creates it again. A failed write or purge is let through to the caller.
void ConfirmarAtualizacao(Launcher& launcher);

// Deletes the files directly inside a folder, then the folder when it is left empty. Stops at the
// first file it cannot delete and lets that error through.
void LimparPasta(const std::string& folder);

// Purges the install root after a failed installation: its top files go, and the root itself
// when nothing else is left in it, so that the next start is a first start again. The log, the
// one record of why the installation failed, is carried over to the end of the log beside the
// program (where a machine without install root keeps it) instead of going with the purge.
void LimparInstalacao(const std::string& programFolder);

// Deletes what earlier replacements moved aside because it was in use; what is still in use
// stays for a later visit. Never throws.
void LimparDescartados() noexcept;

}  // namespace rz
