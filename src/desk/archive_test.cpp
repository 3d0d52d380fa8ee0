#include "desk/archive_test.h"

#include "platform/posix/host_program.h"

namespace rz::desk {

std::optional<std::string> ArchiveFailure(const std::filesystem::path& archive) {
  // An empty password: an encrypted archive fails instead of waiting for someone to type one.
  const int code =
      platform::posix::RunHostProgram("7zz", {"t", "-bd", "-p", "--", archive.string()});
  if (code == 0) return std::nullopt;
  if (code < 0) return std::string("o compactador 7zz não pôde ser executado");
  return "arquivo compactado que não abre (7zz t terminou com " + std::to_string(code) + ")";
}

}  // namespace rz::desk
