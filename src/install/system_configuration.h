#pragma once

#include "context/launcher.h"
#include "install/installation_run.h"

namespace rz {

// Makes an installed machine usable: the Firebird client library where the launcher's own
// connection finds it, a point-of-sale installation pointed at the shop's server, a back-office
// installation pointed at it, and on a server the shop's company record from the wizard. Each
// step logs its own failure and the next one runs; the local connection is closed at the end.
void ConfigurarSistema(Launcher& launcher, const DadosAssistente& dados);

}  // namespace rz
