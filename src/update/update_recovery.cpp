#include "update/update_recovery.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/number_format.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "system/link_guard.h"
#include "update/file_replacement.h"
#include "update/update_runs.h"

namespace rz {
namespace {

// Why a journal is not one that this launcher wrote; nothing when it is. Its backups must lie
// where an update of its installed version puts them, and every entry under the install root:
// otherwise the recovery would copy whatever it names into the install root, or remove files
// elsewhere, with the launcher's rights.
std::optional<std::string> NotOurs(const Launcher& launcher, const UpdateJournalRecord& record) {
  const std::string expected = BackupFolder(record.fromVersion, launcher.formats);
  if (!platform::EqualIgnoringCase(record.backupFolder, expected)) {
    return "pasta de cópias " + PrintableEntry(record.backupFolder) + " não é " + expected;
  }
  for (const std::string& entry : record.touched) {
    if (auto refusal = EntryRefusal(entry)) return *refusal;
  }
  if (record.databaseScript && !EhScriptDeAtualizacao(*record.databaseScript)) {
    return "script " + PrintableEntry(*record.databaseScript) + " não é o de uma atualização";
  }
  return std::nullopt;
}

// Puts one entry back as the installed version had it. An entry whose move into the backups the
// journal did not get to note is back in place already, unless the move happened: then its
// backup is the installed file.
void PutBack(Launcher& launcher, const UpdateJournalRecord& record, const std::string& entry) {
  const std::string installed = kInstallRoot + entry;
  RecusarLigacoes(launcher, installed);
  RecusarLigacoes(launcher, record.backupFolder + entry);
  if (record.Added(entry)) {
    if (platform::FileExists(installed)) platform::RemoveFileDurably(installed);
    return;
  }
  const std::string backup = record.backupFolder + entry;
  if (!platform::FileExists(backup)) {
    // The journal says the installed file lies there: without it that version cannot be whole.
    if (record.BackedUp(entry)) {
      throw std::runtime_error("a cópia anotada no diário não existe: " + backup);
    }
    return;
  }
  if (record.BackedUp(entry)) {
    CopyIntoPlace(backup, installed, false);
    return;
  }
  // The move happened and was not noted: the backup goes back by a move as well. A copy cut short
  // would leave a file at the path that a later recovery takes for the installed one, and nothing
  // noted to put it right.
  if (!platform::FileExists(installed)) platform::MoveFileReplacing(backup, installed);
}

}  // namespace

bool RecuperarAtualizacaoInterrompida(Launcher& launcher) noexcept {
  try {
    static const char* const kBlocked = "; nenhuma atualização nesta visita";
    if (PassaPorLigacao(launcher, kUpdateJournalPath)) {
      RegistrarLog(launcher.log, "Diário de atualização recusado: " + kUpdateJournalPath +
                                     " é uma ligação" + kBlocked);
      return false;
    }
    std::optional<UpdateJournalRecord> record;
    try {
      record = UpdateJournal::Read(kUpdateJournalPath);
    } catch (const std::exception& error) {
      // The files it would have named may be half replaced: it stays for a technician (or a
      // visit that reads it again), and no update starts over it.
      RegistrarLog(launcher.log, std::string("Diário de atualização ilegível, mantido: ") +
                                     error.what() + kBlocked);
      return false;
    }
    if (!record) return true;
    if (const auto why = NotOurs(launcher, *record)) {
      RegistrarLog(launcher.log, "Diário de atualização recusado, mantido: " + *why + kBlocked);
      return false;
    }
    launcher.updateJournal = UpdateJournal::Resume(kUpdateJournalPath, *record);

    if (record->committing) {
      launcher.state.versaoGeralUp = record->toVersion;
      ConfirmarAtualizacao(launcher);
      const std::string line = "Atualização interrompida durante a confirmação: versão " +
                               FormatNumber(record->toVersion, launcher.formats.decimalSeparator) +
                               " confirmada";
      RegistrarLog(launcher.log, line);
      launcher.report.NoteVersions(record->fromVersion, record->toVersion);
      launcher.report.Note(VisitOutcome::kRecovered, line, "confirmacao");
      return true;
    }

    // The database steps had begun: the files are all in and the database may already have the
    // new version's shape, so the update is finished rather than taken back.
    if (record->databaseScript) {
      const std::string version =
          FormatNumber(record->toVersion, launcher.formats.decimalSeparator);
      RegistrarLog(launcher.log,
                   "Atualização interrompida durante os passos do banco: concluindo "
                   "a versão " +
                       version);
      launcher.state.versaoGeral = record->fromVersion;
      launcher.state.versaoGeralUp = record->toVersion;
      ExecutarPassosDoBanco(launcher, *record->databaseScript);
      ConfirmarAtualizacao(launcher);
      const std::string line =
          "Atualização interrompida durante os passos do banco: versão " + version + " confirmada";
      RegistrarLog(launcher.log, line);
      launcher.report.NoteVersions(record->fromVersion, record->toVersion);
      launcher.report.Note(VisitOutcome::kRecovered, line, "banco");
      return true;
    }

    bool whole = true;
    for (auto entry = record->touched.rbegin(); entry != record->touched.rend(); ++entry) {
      // The running launcher is the one that works; a revert leaves it as well.
      if (SameEntry(*entry, kLauncherFileName)) continue;
      try {
        PutBack(launcher, *record, *entry);
      } catch (const std::exception& error) {
        RegistrarLog(launcher.log, "Erro ao restaurar " + *entry + ". " + error.what());
        whole = false;
      }
    }
    if (!whole) {
      RegistrarLog(launcher.log,
                   "Atualização interrompida: versão anterior não pôde ser restaurada por "
                   "inteiro; nova tentativa na próxima inicialização");
      launcher.updateJournal.reset();
      return false;
    }
    launcher.state.versaoGeral = record->fromVersion;
    launcher.state.updateApplied = false;
    CancelarAtualizacao(launcher);
    static constexpr const char* kRestored = "Atualização interrompida: versão anterior restaurada";
    RegistrarLog(launcher.log, kRestored);
    launcher.report.NoteVersions(record->fromVersion, record->toVersion);
    launcher.report.Note(VisitOutcome::kRecovered, kRestored, "arquivos");
    return true;
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 std::string("Erro ao recuperar atualização interrompida: ") + error.what());
  } catch (...) {
  }
  launcher.updateJournal.reset();
  return false;
}

}  // namespace rz
