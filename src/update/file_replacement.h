#pragma once

#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/listing_entry.h"
#include "platform/pinned_file.h"

namespace rz {

// Replaces one installed file from the Update folder: the installed file goes to the backup
// folder of the installed version (not in test mode), the new one is copied in, an archive is
// extracted. True when the new file is in place. Each step is noted in the update's journal
// when one is open, and the launcher's own file is replaced without ever leaving its path empty.
bool AtualizarArquivo(Launcher& launcher, const ListingEntry& relativePath);

// Replaces installed files from the Update folder as AtualizarArquivo does, in groups: the
// installed files of a group go into the backups, the journal notes them with one sync, then the
// new files come in. Stops at the first failure (false); every backup taken is noted by then.
bool AtualizarArquivos(Launcher& launcher, const std::vector<ListingEntry>& entries);

// Copies source over target. A target in use is moved aside to the
// discard folder first; after a program of that name was told to stop (programStopped) the copy
// tries again for a few seconds. The launcher's own file is replaced without its path ever
// standing empty. Failures throw.
void CopyIntoPlace(const std::string& source, const std::string& target, bool programStopped);
// The same from a file held open since its check.
void CopyIntoPlace(const platform::PinnedFile& source, const std::string& target,
                   bool programStopped);

// Copies one file from the Update folder into the install root (".fsql" falls back to ".sql"),
// from the file held open since it was checked once more against the admitted version's
// manifests (RecusaDaVersaoAdmitida, for the release folder the update comes from); a file that
// fails is not copied. The error text is empty on success.
void CopiarDaAtualizacao(Launcher& launcher, const ListingEntry& relativePath,
                         std::string& errorText);

// Restores every file of the listing from the backup folder and clears updateApplied. A file that
// the update's journal says the walk added where the installed version had none is removed.
// False when a file that the journal says lies in the backups could not be put back (its backup
// is missing, or the copy failed): the installed version is not whole, which the journal must
// keep saying.
bool ReverterArquivos(Launcher& launcher, const std::vector<ListingEntry>& listing);

// Takes the prepared version back (versaoGeralUp := versaoGeral), purges the Update folder and
// ends the update's journal, unless keepJournal: a revert that was not whole leaves the journal
// for the next visit's recovery, which tries again and keeps updates away meanwhile. A failed
// write or purge is let through to the caller, and the journal then stays for the next visit to
// finish the job.
void CancelarAtualizacao(Launcher& launcher, bool keepJournal = false);

// Makes the prepared version the installed one (versaoGeral := versaoGeralUp), keeps the Update
// folder's manifest as the installed version's ("Manifestos\VersaoInstalada\"), purges the
// Update folder and creates it again, then ends the update's journal, which says that the
// commit has begun before any of it happens. A failed write or purge is let through to the
// caller.
void ConfirmarAtualizacao(Launcher& launcher);

// Removes the update's journal and forgets it: the update is committed or reverted.
void EndJournal(Launcher& launcher);

// Deletes the files directly inside a folder, then the folder when it is left empty. Stops at the
// first file it cannot delete and lets that error through. A folder reached through a link below
// the install root is not purged: that is a LigacaoRecusada (system/link_guard.h).
void LimparPasta(Launcher& launcher, const std::string& folder);

// Keeps the signed manifest pair of folder (the Update folder at a commit, the channel's kept
// manifest after an installation) as the installed version's ("Manifestos\VersaoInstalada\"),
// which vouches for the installed files whatever the channel is called later. A pair that is not
// whole is not kept: half of one is no manifest. A copy that fails is said.
void GuardarManifestoDaVersaoInstalada(Launcher& launcher, const std::string& folder);

// Deletes what earlier replacements moved aside because it was in use; what is still in use
// stays for a later visit, and a discard folder that is a link is left alone. Never throws.
void LimparDescartados(Launcher& launcher) noexcept;

}  // namespace rz
