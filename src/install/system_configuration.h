#pragma once

#include <set>
#include <string>

#include "context/launcher.h"
#include "install/installation_run.h"

namespace rz {

// Makes an installed machine usable: the Firebird client library where the launcher's own
// connection finds it, a point-of-sale installation pointed at the shop's server, a back-office
// installation pointed at it, and on a server the shop's company record from the wizard. Each
// step logs its own failure and the next one runs; the local connection is closed at the end.
// The steps that failed (a Firebird server that did not answer yet) are kept with the wizard's
// values (pending_configuration.h) for a later visit, and returned: empty when all applied.
std::set<std::string> ConfigurarSistema(Launcher& launcher, const DadosAssistente& dados);

// At a visit of an installed machine: applies what an installation's configuration kept pending,
// each step logged as applied or still pending (kept for the next visit). Never throws.
void AplicarConfiguracaoPendente(Launcher& launcher) noexcept;

}  // namespace rz
