#pragma once

#include "context/launcher.h"

namespace rz {

// Carries a store-module shop's settings from the release database to the machine: the shop's
// extra payment methods into the local table C000014 and the module's list file Formas.txt, and
// its promotion switches into the module's RizuvivaConfig.ini. The shop is the CNPJ of the local
// company record. A method whose code is already in the table, or a name already in the list
// file, is not added again, so that a shop that starts every morning does not collect copies;
// the switches are written at every run. A failure ends the step with one logged line.
void ConfigurarLoja(Launcher& launcher);

}  // namespace rz
