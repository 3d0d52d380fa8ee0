#pragma once

#include <functional>

#include "context/launcher.h"
#include "window/wizard_controls.h"

namespace rz {

// The installation wizard's handlers, on the window's thread. startInstallation starts the
// installation run (it guards against a second start itself).
void btn_i_Click(Launcher& launcher, Button button);
void edt_cnpjKeyDown(Launcher& launcher, int key);
void btn_hostClick(Launcher& launcher, const std::function<void()>& startInstallation);
void ed_hostKeyDown(Launcher& launcher, int key, const std::function<void()>& startInstallation);

// The handlers as the window model takes them.
WizardHandlers MakeWizardHandlers(Launcher& launcher, std::function<void()> startInstallation);

}  // namespace rz
