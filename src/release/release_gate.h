#pragma once

#include <cstdint>
#include <string>

#include "context/launcher.h"

namespace rz {

// The release stream of this machine: 2 with the store module, otherwise 0 for the channel
// "Estavel", 1 for "Beta" and -1 for any other (the comparison is exact).
std::int32_t CodigoPrograma(const std::string& releaseChannel, bool storeModule);

// Whether the version prepared in the Update folder may be installed now: it must be the
// newest of the machine's release stream, not cancelled, released by now, within the daily quota
// of machines (the machine registers its fingerprint then) or, for a store-module shop without a
// quota, not above the version the shop is pinned at. Every answer is logged and shown; every
// failure ends in false with "Não foi possível verificar a versão: " and its description.
//
// The count of today's registrations and the registration itself are one step for all machines
// at once (CheckDailyQuota), so that tills starting at the same minute cannot all see room and
// overrun the quota, on one server or on a cluster.
bool VerificarLiberacao(Launcher& launcher);

}  // namespace rz
