/*
 * Translates between channel folder names and program codes, in two tables that must be changed
 * together.
 */
#include "desk/programs.h"

#include "core/layout.h"

namespace rz::desk {

std::int32_t ProgramOfChannel(const std::string& channel) {
  if (channel == "Estavel") return 0;
  if (channel == "Beta") return 1;
  if (channel == kStoreModuleReleaseFolder) return 2;
  // The match is exact, so "beta" ends here too; PublishTree refuses a publication whose code
  // differs from this result.
  return -1;
}

std::string ProgramName(std::int32_t program) {
  switch (program) {
    case 0:
      return "Estavel";
    case 1:
      return "Beta";
    case 2:
      return std::string(kStoreModuleReleaseFolder) + " (módulo de loja)";
    case -1:
      return "outros canais";
    default:
      return "programa " + std::to_string(program);
  }
}

}  // namespace rz::desk
