#include "update/update_runs.h"

#include <exception>
#include <string>

#include "core/layout.h"
#include "data/script_runner.h"
#include "platform/files.h"
#include "system/link_guard.h"
#include "system/windows_integration.h"
#include "update/listing_walk.h"

namespace rz {
namespace {

constexpr const char* kSystemScript = "Dependencias\\Script.fsql";
constexpr const char* kStoreModuleScript = "PDV\\SQL RUVELINA.fsql";
constexpr const char* kComparisonTool = "sincrobase.exe";

// The walk in update mode; true when it did not have to revert. Outside test mode the walk
// keeps a journal from before its first step, so that a visit cut short anywhere can be taken
// back whole by the next one; without a journal on the disk no file is touched.
bool WalkUpdateListing(Launcher& launcher, const std::string& listingName,
                       const std::string& prefix) {
  const std::vector<std::string> listing = CarregarListagem(kInstallRoot + listingName);
  if (!launcher.state.testMode) {
    try {
      RecusarLigacoes(launcher, kUpdateJournalPath);
      launcher.updateJournal = UpdateJournal::Begin(
          kUpdateJournalPath, launcher.state.versaoGeral, launcher.state.versaoGeralUp,
          BackupFolder(launcher.state.versaoGeral, launcher.formats));
    } catch (const std::exception& error) {
      RegistrarLog(launcher.log, "Erro ao criar o diário da atualização, nada foi alterado. " +
                                     std::string(error.what()));
      launcher.state.updateApplied = false;
      return false;
    }
  }
  ProcessarLista(launcher, listing, prefix, false, false);
  return launcher.state.updateApplied;
}

}  // namespace

void AtualizarSistema(Launcher& launcher, const std::string& listingName) {
  launcher.state.updateApplied = true;
  RegistrarLog(launcher.log, "Verificando arquivos do Sistema...");
  if (!WalkUpdateListing(launcher, listingName, launcher.state.releaseChannel + "/")) return;
  CompararBases(launcher);
  ExecutarScript(launcher.log, kInstallRoot + kSystemScript, launcher.fbconn);
}

void AtualizarModulo(Launcher& launcher, const std::function<void()>& applyStoreSettings) {
  launcher.state.updateApplied = true;
  RegistrarLog(launcher.log, "Verificando arquivos do Ruvelina...");
  platform::MakeDirectories(kInstallRoot + kStoreModuleFolder);
  const std::string listingName = ListingNameForSuffix(kStoreModuleListingSuffix);
  if (!WalkUpdateListing(launcher, listingName, std::string(kStoreModuleListingSuffix) + "/")) {
    return;
  }
  CompararBases(launcher);
  ExecutarScript(launcher.log, kInstallRoot + kStoreModuleScript, launcher.fbconn);
  applyStoreSettings();
}

void CompararBases(Launcher& launcher) {
  for (int run = 1; run <= 3; ++run) {
    RegistrarLog(launcher.log, "Comparando bancos..." + std::to_string(run) + ".");
    ExecutarProcesso(launcher, kToolsFolder + kComparisonTool, 1, true, " -s");
  }
}

}  // namespace rz
