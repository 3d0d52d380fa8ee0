/*
 * Refuses paths below the install root that pass through a link: RecusarLigacoes throws, and
 * PassaPorLigacao turns that into a bool.
 */
#include "system/link_guard.h"

#include <exception>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/path_text.h"
#include "core/status_log.h"
#include "platform/files.h"

namespace rz {
namespace {

bool UnderInstallRoot(const std::string& path) {
  const std::string root = UpperAsciiLetters(kInstallRoot);
  const std::string upper = UpperAsciiLetters(path);
  // The second test admits the root itself written without its final backslash.
  return upper.rfind(root, 0) == 0 || upper + "\\" == root;
}

}  // namespace

void RecusarLigacoes(Launcher& launcher, const std::string& path) {
  if (!UnderInstallRoot(path)) return;
  const std::optional<std::string> link = platform::FirstLinkOnTheWay(kInstallRoot, path);
  if (!link) return;
  // The set makes each link logged once, while the throw below happens every time.
  if (launcher.refusedLinks.insert(UpperAsciiLetters(*link)).second) {
    RegistrarLog(launcher.log, "Ligação recusada dentro da pasta de instalação: " + *link);
  }
  throw LigacaoRecusada("Caminho recusado: ligação em " + *link);
}

bool PassaPorLigacao(Launcher& launcher, const std::string& path) noexcept {
  try {
    RecusarLigacoes(launcher, path);
    return false;
  } catch (const std::exception&) {
    // Any failure of the check counts as a link, so an unexamined path is not reported as free of
    // them.
    return true;
  }
}

}  // namespace rz
