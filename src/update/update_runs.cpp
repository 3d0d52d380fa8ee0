#include "update/update_runs.h"

#include <exception>
#include <string>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "data/script_runner.h"
#include "platform/files.h"
#include "system/link_guard.h"
#include "system/windows_integration.h"
#include "update/listing_walk.h"
#include "update/published_programs.h"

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
  const std::vector<ListingEntry> listing = CarregarListagem(kInstallRoot + listingName);
  // Nothing from the Update folder replaces an installed file unless its release vouches for it.
  if (!VerificarArquivosDaAtualizacao(launcher, listing, prefix.substr(0, prefix.size() - 1))) {
    return false;
  }
  if (!launcher.state.testMode) {
    try {
      RecusarLigacoes(launcher, kUpdateJournalPath);
      launcher.updateJournal = UpdateJournal::Begin(
          kUpdateJournalPath, launcher.state.versaoGeral, launcher.state.versaoGeralUp,
          BackupFolder(launcher.state.versaoGeral, launcher.formats));
      // The plan: every entry whose installed file the walk may touch, and every file it may
      // bring that the installed version does not have, on the disk in one piece.
      std::vector<std::string> installed;
      std::vector<std::string> added;
      for (const ListingEntry& entry : listing) {
        if (!entry.Accepted()) continue;
        if (platform::FileExists(entry.Local())) {
          installed.push_back(entry.Path());
        } else if (ExtensionOf(entry.Path()) != ".ini") {
          added.push_back(entry.Path());
        }
      }
      launcher.updateJournal->NotePlan(installed, added);
    } catch (const std::exception& error) {
      RegistrarLog(launcher.log, "Erro ao criar o diário da atualização, nada foi alterado. " +
                                     std::string(error.what()));
      launcher.state.updateApplied = false;
      if (launcher.updateJournal) {
        try {
          launcher.updateJournal->End();
        } catch (const std::exception&) {
        }
        launcher.updateJournal.reset();
      }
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
  ExecutarPassosDoBanco(launcher, kSystemScript);
}

void AtualizarModulo(Launcher& launcher, const std::function<void()>& applyStoreSettings) {
  launcher.state.updateApplied = true;
  RegistrarLog(launcher.log, "Verificando arquivos do Ruvelina...");
  platform::MakeDirectories(kInstallRoot + kStoreModuleFolder);
  const std::string listingName = ListingNameForSuffix(kStoreModuleListingSuffix);
  if (!WalkUpdateListing(launcher, listingName, std::string(kStoreModuleListingSuffix) + "/")) {
    return;
  }
  ExecutarPassosDoBanco(launcher, kStoreModuleScript);
  applyStoreSettings();
}

void ExecutarPassosDoBanco(Launcher& launcher, const std::string& listedScript) {
  UpdateJournal* journal = launcher.updateJournal ? &*launcher.updateJournal : nullptr;
  // The script that the replacement brought: a ".fsql" that came as ".sql" runs as the ".sql"
  // it is now, since its ".fsql" went into the backups (running that name would skip the
  // migration and commit all the same). The journal notes the file that runs.
  std::string script = listedScript;
  if (const auto taken = launcher.takenAs.find(CanonicalEntry(listedScript));
      taken != launcher.takenAs.end()) {
    script = taken->second;
  }
  // From here on the database takes the new version's shape: a visit cut short goes forward, so
  // every new file is on the disk before the journal says so.
  if (journal && !journal->Record().databaseScript) {
    platform::FlushFileSystemOf(kInstallRoot);
    journal->NoteDatabaseSteps(script);
  }
  if (!journal || !journal->Record().compared) {
    CompararBases(launcher);
    if (journal) journal->NoteCompared();
  }
  if (journal && journal->Record().scriptDone) return;
  ScriptProgress progress;
  if (journal) {
    progress.skip = journal->Record().scriptStatements;
    progress.committed = [journal](int count) { journal->NoteScriptStatement(count); };
  }
  ExecutarScript(launcher.log, kInstallRoot + script, launcher.fbconn, progress);
  if (journal) journal->NoteScriptDone();
}

bool EhScriptDeAtualizacao(const std::string& entry) {
  for (const std::string script : {kSystemScript, kStoreModuleScript}) {
    const std::string taken = script.substr(0, script.size() - 5) + ".sql";
    if (SameEntry(entry, script) || SameEntry(entry, taken)) return true;
  }
  return false;
}

void CompararBases(Launcher& launcher) {
  for (int run = 1; run <= 3; ++run) {
    RegistrarLog(launcher.log, "Comparando bancos..." + std::to_string(run) + ".");
    ExecutarProcesso(launcher, kToolsFolder + kComparisonTool, 1, true, " -s");
  }
}

}  // namespace rz
