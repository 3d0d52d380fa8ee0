#include "update/published_programs.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "core/release_manifest.h"
#include "platform/files.h"
#include "platform/pinned_file.h"
#include "platform/unicode.h"
#include "system/integrity_check.h"
#include "system/windows_integration.h"
#include "update/downloads.h"
#include "update/file_replacement.h"

namespace rz {
namespace {

// Why the file is not what a kept manifest publishes as publishedPath; nothing when it is, or
// when it is not there (a missing file is not started, and says nothing).
std::optional<std::string> Refusal(const Launcher& launcher, const std::string& path,
                                   const std::string& publishedPath) {
  if (!platform::FileExists(path)) return std::nullopt;
  try {
    return RecusaDoArquivo(launcher, platform::PinnedFile(path), publishedPath);
  } catch (const std::exception& error) {
    // A file that cannot be opened or checked counts as refused, with the error text as the
    // reason.
    return std::string(error.what());
  }
}

// A folder name that does not qualify is passed over silently, so callers learn the outcome by
// checking the file again.
void FetchManifest(Launcher& launcher, const std::string& releaseFolder) {
  if (IsManifestFolderName(releaseFolder)) {
    BaixarManifesto(launcher, releaseFolder, KeptManifestFolder(releaseFolder));
  }
}

// Fetches relativePath from the release folder as published, checked, into a file beside its
// place, then puts it in place (a running program of that name is stopped first, the launcher's
// own file is replaced without its path standing empty).
void FetchAsPublished(Launcher& launcher, const std::string& relativePath,
                      const std::string& releaseFolder) {
  const std::string target = kInstallRoot + relativePath;
  // The download lands beside the target, so a failed one leaves the installed file as it was.
  const std::string arrived = target + ".publicado";
  std::string errorText;
  BaixarArquivoVerificado(launcher, releaseFolder + "/" + relativePath, arrived, target, errorText);
  if (!errorText.empty()) return;
  try {
    const bool program =
        ExtensionOf(relativePath) == ".exe" && !SameEntry(relativePath, kLauncherFileName);
    if (program) EncerrarProcessosPorNome(launcher, FileNameOf(relativePath));
    CopyIntoPlace(arrived, target, program);
    RegistrarLog(launcher.log, relativePath + " restaurado como publicado.");
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao atualizar arquivo " + relativePath + ". " + error.what());
  }
  // Clears what is left of the fetched file after success and failure alike; failing to remove it
  // does not undo the replacement.
  try {
    if (platform::FileExists(arrived)) platform::RemoveFile(arrived);
  } catch (const std::exception&) {
  }
}

}  // namespace

void GarantirProgramasPublicados(Launcher& launcher, const std::vector<std::string>& programs) {
  const std::string& channel = launcher.state.releaseChannel;
  const std::string ways[] = {kInstallRoot + kDownloaderProgram, kInstallRoot + kLauncherFileName};
  const auto refused = [&launcher](const std::string& path) {
    return Refusal(launcher, path, path).has_value();
  };
  // The check says nothing about a missing file, so absence is tested separately here.
  const auto lost = [&](const std::string& path) {
    return !platform::FileExists(path) || refused(path);
  };
  if (std::any_of(programs.begin(), programs.end(), refused) ||
      std::any_of(std::begin(ways), std::end(ways), lost)) {
    FetchManifest(launcher, channel);
    if (launcher.state.storeModule) FetchManifest(launcher, kStoreModuleReleaseFolder);
  }
  // Test mode fetches nothing.
  if (!IsManifestFolderName(channel) || launcher.state.testMode) return;
  for (const std::string& path : ways) {
    // Tested again after the manifests came: a file that only lacked its manifest now passes and
    // is not downloaded.
    if (lost(path)) FetchAsPublished(launcher, path.substr(kInstallRoot.size()), channel);
  }
}

bool VerificarArquivosDaAtualizacao(Launcher& launcher, const std::vector<ListingEntry>& listing,
                                    const std::string& releaseFolder) {
  launcher.admittedReleaseFolder = releaseFolder;
  // Only the admitted version's manifests vouch: a file of the installed version or of another
  // one never comes in with it.
  const std::optional<double> admitted =
      platform::EqualIgnoringCase(releaseFolder, launcher.state.releaseChannel)
          ? std::optional<double>(launcher.state.versaoGeralUp)
          : std::nullopt;
  const auto refusal = [&](const std::string& source,
                           const std::string& taken) -> std::optional<std::string> {
    if (!platform::FileExists(source)) return std::nullopt;
    try {
      return RecusaDaVersaoAdmitida(launcher, platform::PinnedFile(source), taken, releaseFolder);
    } catch (const std::exception& error) {
      return std::string(error.what());
    }
  };
  bool manifestFetched = false;
  for (const ListingEntry& entry : listing) {
    if (!entry.Accepted() || !platform::FileExists(entry.Local())) continue;
    // The file the replacement will take (".fsql" may come as ".sql").
    std::string taken = entry.Path();
    if (!platform::FileExists(kUpdateFolder + taken) && ExtensionOf(taken) == ".fsql") {
      taken = taken.substr(0, taken.size() - 5) + ".sql";
    }
    const std::string source = kUpdateFolder + taken;
    const std::string published = kInstallRoot + taken;
    if (!refusal(source, taken)) continue;
    if (!manifestFetched) {
      if (IsManifestFolderName(releaseFolder)) {
        BaixarManifesto(launcher, releaseFolder, KeptManifestFolder(releaseFolder), admitted);
      }
      manifestFetched = true;
      if (!refusal(source, taken)) continue;
    }
    const auto reason = refusal(source, taken);
    RegistrarLog(launcher.log, "Arquivo da atualização não confere com a versão publicada: " +
                                   source + " (" + *reason + "); baixando o publicado");
    std::string errorText;
    BaixarArquivoVerificado(launcher, releaseFolder + "/" + taken, source, published, errorText,
                            releaseFolder);
    if (errorText.empty() && !refusal(source, taken)) continue;
    RegistrarLog(launcher.log, "Atualização cancelada: " + taken +
                                   " não confere com a versão publicada; nada foi substituído");
    launcher.state.updateApplied = false;
    CancelarAtualizacao(launcher);
    return false;
  }
  return true;
}

}  // namespace rz
