#include "install/installation_footprint.h"

#include <exception>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "platform/files.h"
#include "system/link_guard.h"

namespace rz {
namespace {

// Walks a folder of the install root (relative, "" for the root, else ending in "\"), its files
// and folders first, then itself.
template <typename File, typename Folder>
void Walk(const std::string& relative, File file, Folder folder) {
  const std::string path = kInstallRoot + relative;
  for (const std::string& name : platform::ListFolders(path)) {
    Walk(relative + name + "\\", file, folder);
  }
  for (const std::string& name : platform::ListFiles(path)) file(relative + name);
  folder(relative);
}

}  // namespace

InstallationFootprint InstallationFootprint::Take() {
  InstallationFootprint footprint;
  footprint.rootExisted_ = platform::DirectoryExists(kInstallRoot);
  if (!footprint.rootExisted_) return footprint;
  const auto note = [&footprint](const std::string& relative) {
    footprint.before_.insert(CanonicalEntry(relative));
  };
  Walk("", note, note);
  return footprint;
}

bool InstallationFootprint::RemoveWhatWasAdded(Launcher& launcher) const {
  if (!platform::DirectoryExists(kInstallRoot)) return true;
  const auto added = [this](const std::string& relative) {
    return before_.count(CanonicalEntry(relative)) == 0 && !SameEntry(relative, kLogFileName);
  };
  try {
    if (PassaPorLigacao(launcher, kInstallRoot)) return false;
    Walk(
        "",
        [&](const std::string& relative) {
          if (!added(relative)) return;
          try {
            platform::RemoveFile(kInstallRoot + relative);
          } catch (const std::exception& error) {
            RegistrarLog(launcher.log,
                         "Erro ao remover " + kInstallRoot + relative + ". " + error.what());
          }
        },
        [&](const std::string& relative) {
          if (relative.empty() || !added(relative)) return;
          try {
            platform::RemoveEmptyDirectory(kInstallRoot + relative);
          } catch (const std::exception&) {
            // Something of the shop's, or a file that would not go, is still inside.
          }
        });
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 "Erro ao limpar a instalação incompleta " + kInstallRoot + ". " + error.what());
  }
  try {
    const auto files = platform::ListFiles(kInstallRoot);
    const bool onlyTheLog =
        platform::ListFolders(kInstallRoot).empty() &&
        (files.empty() || (files.size() == 1 && SameEntry(files.front(), kLogFileName)));
    if (!rootExisted_ && onlyTheLog) return true;
    // The install root stays with what the shop had in it: the next start must not take it for
    // an installed till.
    platform::WriteFileBytes(kIncompleteInstallationMarker, "instalação não concluída\r\n");
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace rz
