#include "system/install_root_access.h"

#include <exception>
#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/path_text.h"
#include "core/status_log.h"
#include "platform/access_control.h"
#include "platform/files.h"

namespace rz {

bool IsUserWritableEntry(const ListingEntry& entry) {
  for (const char* file : kUserWritableFiles) {
    if (entry.Accepted() && entry.Key() == ListingEntry(file).Key()) return true;
  }
  return false;
}

void ProtegerPastaDeInstalacao(Launcher& launcher) noexcept {
  try {
    std::vector<std::string> userFiles;
    for (const char* file : kUserWritableFiles) userFiles.push_back(kInstallRoot + file);
    if (!platform::TreeIsProtected(kInstallRoot, userFiles)) {
      platform::ProtectTree(kInstallRoot, userFiles);
      RegistrarLog(launcher.log, "Permissões de " + kInstallRoot +
                                     " ajustadas: somente administradores alteram a instalação");
    }
    // The users' program cannot make the file itself once its folder is closed to them; made
    // here, after the folder is the administrators', where no account can put a link in its way.
    for (const std::string& path : userFiles) {
      if (!platform::DirectoryExists(FolderOf(path)) || platform::FileExists(path) ||
          platform::FirstLinkOnTheWay(kInstallRoot, path)) {
        continue;
      }
      platform::WriteFileBytes(path, "");
      platform::GrantUsersWriteContents(path);
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 "Erro ao proteger a pasta de instalação " + kInstallRoot + ". " + error.what());
  }
}

}  // namespace rz
