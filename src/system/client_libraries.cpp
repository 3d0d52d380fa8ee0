#include "system/client_libraries.h"

#include <exception>
#include <optional>

#include "context/launcher.h"
#include "core/path_text.h"
#include "core/status_log.h"
#include "platform/files.h"
#include "platform/pinned_file.h"
#include "system/integrity_check.h"

namespace rz {
namespace {

void Refuse(Launcher& launcher, const std::string& path, const std::string& reason) {
  RegistrarLog(launcher.log,
               "Arquivo não confere com a versão publicada: " + path + " (" + reason + ")");
  try {
    platform::RemoveFile(path);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao remover " + path + ". " + error.what());
  }
}

}  // namespace

void ProtegerBibliotecasCliente(Launcher& launcher) {
  data::ClientLibraryPolicy policy;
  policy.folder = launcher.ProgramFolder();
  policy.check = [&launcher](const platform::PinnedFile& file) {
    return RecusaDaBiblioteca(launcher, file, FileNameOf(file.Path()));
  };
  policy.refused = [&launcher](const std::string& path, const std::string& reason) {
    Refuse(launcher, path, reason);
  };
  launcher.webConn.SetClientLibraryPolicy(policy);
  launcher.reportConn.SetClientLibraryPolicy(policy);
  launcher.fbconn.SetClientLibraryPolicy(std::move(policy));
}

bool CopiarBibliotecaVerificada(Launcher& launcher, const std::string& source,
                                const std::string& target, const std::string& publishedName) {
  std::optional<std::string> refusal;
  try {
    const platform::PinnedFile pinned(source);
    refusal = RecusaDaBiblioteca(launcher, pinned, publishedName);
    if (!refusal) {
      platform::CopyPinnedFileTo(pinned, target, true);
      return true;
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao copiar " + source + ". " + error.what());
    return false;
  }
  // The try block has ended and released the pin by now, so the removal does not meet a file this
  // function still holds.
  Refuse(launcher, source, *refusal);
  return false;
}

}  // namespace rz
