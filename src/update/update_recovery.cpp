#include "update/update_recovery.h"

#include <algorithm>
#include <exception>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/number_format.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "update/file_replacement.h"

namespace rz {
namespace {

// Puts one entry back as the installed version had it. An entry whose move into the backups the
// journal did not get to note is back in place already, unless the move happened: then its
// backup is the installed file.
void PutBack(const UpdateJournalRecord& record, const std::string& entry) {
  const std::string installed = kInstallRoot + entry;
  if (record.Added(entry)) {
    if (platform::FileExists(installed)) platform::RemoveFileDurably(installed);
    return;
  }
  const std::string backup = record.backupFolder + entry;
  if (!platform::FileExists(backup)) return;
  if (record.BackedUp(entry) || !platform::FileExists(installed)) {
    CopyIntoPlace(backup, installed, false);
  }
}

}  // namespace

bool RecuperarAtualizacaoInterrompida(Launcher& launcher) noexcept {
  try {
    std::optional<UpdateJournalRecord> record;
    try {
      record = UpdateJournal::Read(kUpdateJournalPath);
    } catch (const std::exception& error) {
      // Its header is written whole before any file is touched, so a journal that cannot be
      // read was damaged from outside; kept, it would stop every update for good.
      RegistrarLog(launcher.log,
                   std::string("Diário de atualização ilegível, descartado: ") + error.what());
      platform::RemoveFile(kUpdateJournalPath);
      return true;
    }
    if (!record) return true;
    launcher.updateJournal = UpdateJournal::Resume(kUpdateJournalPath, *record);

    if (record->committing) {
      launcher.state.versaoGeralUp = record->toVersion;
      ConfirmarAtualizacao(launcher);
      RegistrarLog(launcher.log,
                   "Atualização interrompida durante a confirmação: versão " +
                       FormatNumber(record->toVersion, launcher.formats.decimalSeparator) +
                       " confirmada");
      return true;
    }

    bool whole = true;
    for (auto entry = record->touched.rbegin(); entry != record->touched.rend(); ++entry) {
      // The running launcher is the one that works; a revert leaves it as well.
      if (platform::EqualIgnoringCase(*entry, kLauncherFileName) || EntryRefusal(*entry)) continue;
      try {
        PutBack(*record, *entry);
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
    RegistrarLog(launcher.log, "Atualização interrompida: versão anterior restaurada");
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
