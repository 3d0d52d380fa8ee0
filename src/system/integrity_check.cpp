#include "system/integrity_check.h"

namespace rz {

// Accepts every file until the signed-release check takes this place; the callers already treat
// a refusal as a start that failed.
bool VerificarIntegridade(Launcher& /*launcher*/, const std::string& /*programPath*/) {
  return true;
}

}  // namespace rz
