#pragma once

#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/listing_entry.h"

namespace rz {

// Before the programs of a connected visit start. A program that no kept manifest vouches for (a
// till installed before the launcher kept manifests, a kept manifest lost) gets the signed
// manifest of its channel, and of the store module's folder on a store-module machine, fetched
// again. The downloader and the launcher's own file, which are the till's way to its next
// version, are then fetched as their release publishes them, checked, and put in place when they
// still fail their check or are missing: a till never stays unable to update itself. The
// programs are the paths below the install root that the visit starts.
void GarantirProgramasPublicados(Launcher& launcher, const std::vector<std::string>& programs);

// Before an update walk replaces anything: every file it will take from the Update folder must be
// what the release published (the Update folder's manifest or, fetched again, the channel's or
// the store module's, releaseFolder). One that is not is fetched from the release folder instead
// and checked; when that fails too, the update is cancelled with a line that names the file, and
// nothing has been replaced. True when the walk may go on.
bool VerificarArquivosDaAtualizacao(Launcher& launcher, const std::vector<ListingEntry>& listing,
                                    const std::string& releaseFolder);

}  // namespace rz
