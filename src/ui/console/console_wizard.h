#pragma once

#include <cstdio>

#include "window/frmprincipal.h"

namespace rz {

// The installation wizard on a terminal: each page as a prompt on out, answered by a line read
// from in, and passed to the window model as the clicks and typing of the graphical window
// would be. Returns false when in has ended: nobody is left to answer.
bool AskWizardPage(Tfrmprincipal& frm, std::FILE* in, std::FILE* out);

}  // namespace rz
