/*
 * Brings the access rights of the install root to the wanted state, changing only what differs, so
 * repeated runs are harmless. One try block covers both steps: if protecting the root fails, the
 * folder grants are skipped too.
 */
#include "system/install_root_access.h"

#include <exception>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/status_log.h"
#include "platform/access_control.h"
#include "platform/files.h"

namespace rz {

void ProtegerPastaDeInstalacao(Launcher& launcher) noexcept {
  try {
    if (!platform::FolderIsProtected(kInstallRoot)) {
      platform::ProtectFolder(kInstallRoot);
      RegistrarLog(launcher.log, "Permissões de " + kInstallRoot +
                                     " ajustadas: somente administradores alteram a instalação");
    }
    for (const char* folder : kUserWritableFolders) {
      const std::string path = kInstallRoot + folder;
      // A missing folder is skipped, not created, and gets its grant on a later run once it
      // exists.
      if (!platform::DirectoryExists(path) || platform::UsersMayModify(path)) continue;
      platform::GrantUsersModify(path);
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 "Erro ao proteger a pasta de instalação " + kInstallRoot + ". " + error.what());
  }
}

}  // namespace rz
