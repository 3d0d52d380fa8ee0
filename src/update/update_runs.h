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

}  // namespace rz
