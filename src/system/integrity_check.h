#pragma once

#include <string>

namespace rz {

struct Launcher;

// Whether a program file may be started: ExecutarProcesso and ExecutarComoAdmin ask before every
// start, and a refused file is not started. For now every file passes; the check of a file
// against the signed release it came from replaces this.
bool VerificarIntegridade(Launcher& launcher, const std::string& programPath);

}  // namespace rz
