#pragma once

#include <functional>
#include <string>

#include "context/launcher.h"

namespace rz {

// The system update: walks the install type's listing (already in the install root) in update
// mode from the release channel's folder; unless the walk reverted, runs the comparison tool
// three times and the script "Dependencias\Script.fsql" on the local connection. Sets
// updateApplied before the walk. A listing that cannot be read, and an error of the Update
// folder's purge, are let through to the caller.
void AtualizarSistema(Launcher& launcher, const std::string& listingName);

// The store module's update: the same with the module's listing, its release folder
// "Ruvelina/" and its script "PDV\SQL RUVELINA.fsql", then the store's own settings
// (applyStoreSettings, which the release control provides).
void AtualizarModulo(Launcher& launcher, const std::function<void()>& applyStoreSettings);

// Runs the database comparison tool ("sincrobase.exe" of the tools folder, " -s") three times,
// each after the previous run has ended.
void CompararBases(Launcher& launcher);

// The database steps of an update whose files are all in: the comparison tool's three runs, then
// the script (a listing entry, "Dependencias\Script.fsql"). With the update's journal, the
// journal says that they began before the first of them (from then on a visit cut short finishes
// the update instead of taking its files back), and what of them is done, so that the recovery
// takes them up where they stopped: the comparison again unless its runs ended, the script from
// the statement after the last one committed. A script that the replacement took under its
// ".sql" name runs under that name.
void ExecutarPassosDoBanco(Launcher& launcher, const std::string& listedScript);

// Whether an entry names one of the two scripts an update runs (".fsql", or the ".sql" it may
// have come as).
bool EhScriptDeAtualizacao(const std::string& entry);

}  // namespace rz
