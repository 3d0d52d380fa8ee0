#include "update/file_replacement.h"

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "core/release_manifest.h"
#include "core/settings_file.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/pinned_file.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "platform/unicode.h"
#include "system/install_root_access.h"
#include "system/integrity_check.h"
#include "system/link_guard.h"
#include "system/windows_integration.h"
#include "update/archive_extraction.h"

namespace rz {
namespace {

// How long a copy keeps trying while a program that was just told to stop still holds its file.
constexpr std::chrono::seconds kStopGrace{5};
constexpr std::chrono::milliseconds kRetryPause{200};

// A step whose outcome the replacement does not depend on.
template <typename Step>
void BestEffort(Step step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// Moves a file that is in use out of the way of its successor; false when even that fails.
bool MoveAside(const std::string& installed) {
  static std::atomic<unsigned> counter{0};
  try {
    platform::MakeDirectories(kDiscardFolder);
    platform::RenameFileReplacing(installed, kDiscardFolder + FileNameOf(installed) + "." +
                                                 std::to_string(platform::CurrentProcessId()) +
                                                 "-" + std::to_string(++counter));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool IsLauncherFile(const std::string& path) {
  return platform::EqualIgnoringCase(path, kInstallRoot + kLauncherFileName);
}

bool SameBytes(const std::string& a, const std::string& b) {
  return platform::FileSize(a) == platform::FileSize(b) &&
         platform::Sha256OfFile(a) == platform::Sha256OfFile(b);
}

bool SameBytes(const platform::PinnedFile& a, const std::string& b) {
  return a.Size() == platform::FileSize(b) && a.Sha256() == platform::Sha256OfFile(b);
}

enum class OwnFileOutcome { kReplaced, kUnchanged, kStaged };

// The launcher's own path is never left without a launcher, not even for the moment of a copy:
// the new file is copied beside it, put on the disk, and renamed over it. A file that already
// holds the new bytes is left alone (the restarted launcher meets its own file again).
// Windows lets no rename replace the file of a running program. With mayStage, that file is the
// running launcher, and the new one stays complete beside it for the restart to run it and take
// the place (TomarLugarDoLauncher). Otherwise the file in use is moved aside first, the one step
// between two renames where the path is empty.
OwnFileOutcome ReplaceKeepingInPlace(const platform::PinnedFile& source, const std::string& target,
                                     bool mayStage) {
  if (platform::FileExists(target) && SameBytes(source, target)) return OwnFileOutcome::kUnchanged;
  const std::string staged = target + kStagedLauncherSuffix;
  try {
    platform::CopyPinnedFileTo(source, staged, true);
    platform::FlushFileToDisk(staged);
    try {
      platform::RenameFileReplacing(staged, target);
    } catch (const platform::OsError&) {
      if (mayStage && platform::FileExists(target)) return OwnFileOutcome::kStaged;
      if (!platform::FileExists(target) || !MoveAside(target)) throw;
      platform::RenameFileReplacing(staged, target);
    }
  } catch (...) {
    BestEffort([&] {
      if (platform::FileExists(staged)) platform::RemoveFile(staged);
    });
    throw;
  }
  return OwnFileOutcome::kReplaced;
}

}  // namespace

// Copies over the installed file. Its bytes reach the disk with the rest of the update's before
// the commit is noted (EndJournal, ConfirmarAtualizacao), not one sync per file. A file that is
// still there and in use (test mode leaves it in place; a running program's image cannot be
// overwritten on Windows, only renamed) is moved aside first. When a program of that name was just
// told to stop, it may still hold its file for a moment: the copy tries again for a short while
// before it fails.
void CopyIntoPlace(const std::string& source, const std::string& target, bool programStopped) {
  CopyIntoPlace(platform::PinnedFile(source), target, programStopped);
}

void CopyIntoPlace(const platform::PinnedFile& source, const std::string& target,
                   bool programStopped) {
  if (IsLauncherFile(target)) {
    ReplaceKeepingInPlace(source, target, false);
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  for (;;) {
    try {
      platform::CopyPinnedFileTo(source, target, true);
      return;
    } catch (const platform::OsError&) {
      if (platform::FileExists(target) && MoveAside(target)) {
        platform::CopyPinnedFileTo(source, target, true);
        return;
      }
      if (!programStopped || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

namespace {

// Step 2 of a replacement: the installed file goes into the backup folder, replacing an older
// backup of it. True when the backup now holds it and the journal must say so (the group notes
// its backups together, before any new file comes in). The backup that this update took already
// (the listing names the file twice) holds the installed version and is never replaced by what
// now lies at the path. The launcher's file is copied, not moved: its path never stands empty.
bool BackUp(Launcher& launcher, const std::string& relativePath, const std::string& installed,
            const std::string& backupPath) {
  UpdateJournal* journal = launcher.updateJournal ? &*launcher.updateJournal : nullptr;
  if (journal && journal->Record().BackedUp(relativePath)) return false;
  if (IsLauncherFile(installed)) {
    // The launcher restarted with "-cap" meets its own file already replaced: what lies there is
    // the new launcher, and the backup that the old one took before the restart stays the old one.
    const std::string incoming = kUpdateFolder + relativePath;
    BestEffort([&] {
      if (platform::FileExists(incoming) && SameBytes(installed, incoming)) return;
      platform::CopyFileTo(installed, backupPath, true);
      platform::FlushFileToDisk(backupPath);
    });
  } else {
    // The move replaces an older backup of the file in one step. When nothing moved, no older
    // backup stays to be taken for this one.
    bool moved = false;
    BestEffort([&] {
      if (!platform::FileExists(installed)) return;
      platform::MoveFileReplacing(installed, backupPath);
      moved = true;
    });
    if (moved) return journal != nullptr;
    BestEffort([&] {
      if (platform::FileExists(backupPath)) platform::RemoveFile(backupPath);
    });
  }
  return journal && platform::FileExists(backupPath);
}

}  // namespace

// The programs that came from the Update folder are checked against the manifest that came with
// them; the purge of the commit takes it from there, so the installed version keeps a copy.
void GuardarManifestoDaVersaoInstalada(Launcher& launcher, const std::string& folder) {
  const std::string names[] = {kManifestFileName, kManifestSignatureFileName};
  try {
    for (const std::string& name : names) {
      RecusarLigacoes(launcher, folder + name);
      RecusarLigacoes(launcher, kInstalledVersionManifestFolder + name);
      if (!platform::FileExists(folder + name)) return;
    }
    platform::MakeDirectories(kInstalledVersionManifestFolder);
    for (const std::string& name : names) {
      platform::CopyFileTo(folder + name, kInstalledVersionManifestFolder + name, true);
    }
    // The installed version's manifest is the newest of its folder the till has taken in.
    std::string refusal;
    const auto manifest =
        LerManifestoAssinado(launcher, kInstalledVersionManifestFolder + kManifestFileName,
                             kInstalledVersionManifestFolder + kManifestSignatureFileName,
                             {launcher.state.releaseChannel, kStoreModuleReleaseFolder}, refusal);
    if (manifest) GuardarNumeroDoManifesto(launcher, *manifest);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao guardar manifesto da versão instalada em " +
                                   kInstalledVersionManifestFolder + ". " + error.what());
  }
}

namespace {

// An archive that did not unpack whole would leave the old version's files under the new
// version's archive: the replacement fails, and the walk takes the listing back. Test mode, which
// fetches nothing, counts what 7-Zip makes of it as done.
void Extract(Launcher& launcher, const ListingEntry& relativePath) {
  const std::string folder = kInstallRoot + relativePath.Folder();
  RecusarLigacoes(launcher, folder + "Update\\");
  platform::MakeDirectories(folder + "Update\\");
  const std::string destination = IsDatabaseArchive(relativePath) ? folder + "Update\\" : folder;
  const auto failure = ExtrairArquivo(launcher, relativePath.Local(), destination);
  if (failure && !launcher.state.testMode) {
    throw std::runtime_error("Erro ao extrair arquivo " + relativePath.Path() + ": " + *failure);
  }
  RegistrarLog(launcher.log, "Extraindo arquivo " + relativePath.Path());
}

}  // namespace

namespace {

// How many entries move into the backups before their notes are synced and their new files
// come in: one sync per group instead of one per file, and a bounded stretch of the install root
// without its files.
constexpr size_t kGroupSize = 256;

// Steps 1 and 2 of a replacement. True when the journal must note the backup. Failures throw.
// madeFolder is the backup folder that this group made last: a group's files mostly share their
// folders, and each is made once (one removed meanwhile fails the move, and the walk takes the
// listing back).
bool MoveIntoBackups(Launcher& launcher, const ListingEntry& relativePath,
                     std::string& madeFolder) {
  const std::string installed = relativePath.Local();

  // 1. The backup folder of the installed version, and the folders of this file's backup.
  //    Nothing is moved, copied or overwritten through a link.
  const std::string backupPath =
      BackupFolder(launcher.state.versaoGeral, launcher.formats) + relativePath.Path();
  RecusarLigacoes(launcher, installed);
  RecusarLigacoes(launcher, backupPath);
  const std::string backupFolder = FolderOf(backupPath);
  if (backupFolder != madeFolder) {
    platform::MakeDirectories(backupFolder);
    madeFolder = backupFolder;
  }

  // 2. The installed file moves into the backup.
  if (launcher.updateJournal) launcher.updateJournal->NoteTouching(relativePath);
  return !launcher.state.testMode && BackUp(launcher, relativePath, installed, backupPath);
}

// Steps 3 and 4, once the journal says where the installed file lies. An entry whose new file
// is in place joins replaced, for the journal's record. Failures throw.
void BringInNewFile(Launcher& launcher, const ListingEntry& relativePath,
                    std::vector<std::string>& replaced) {
  // 3. The new file from the Update folder.
  std::string errorText;
  CopiarDaAtualizacao(launcher, relativePath, errorText);
  if (!errorText.empty()) throw std::runtime_error(errorText);
  if (launcher.launcherStaged && IsLauncherFile(relativePath.Local())) {
    RegistrarLog(launcher.log, relativePath.Path() +
                                   " preparado; substitui o launcher em execução ao reiniciar.");
    return;
  }
  replaced.push_back(relativePath.Path());

  // 4. Archives are unpacked where they lie.
  if (ExtensionOf(relativePath.Path()) == ".zip") Extract(launcher, relativePath);

  RegistrarLog(launcher.log, relativePath.Path() + " atualizado.");
}

void LogFailure(Launcher& launcher, const ListingEntry& relativePath, const std::exception& error) {
  RegistrarLog(launcher.log,
               "Erro ao atualizar arquivo " + relativePath.Path() + ". " + error.what());
}

// One group of different files: all of them into the backups, the backups noted with one sync,
// then the new files. A failure anywhere leaves every backup taken noted, so that the revert and
// the recovery put each one back.
bool ReplaceGroup(Launcher& launcher, const std::vector<ListingEntry>& group) {
  std::vector<std::string> backedUp;
  std::string madeFolder;
  const auto noteBackups = [&] {
    if (launcher.updateJournal && !backedUp.empty()) {
      launcher.updateJournal->NoteBackedUp(backedUp);
    }
  };
  // A file whose contents the users own (the back office's settings) with a link at its place is
  // left as it is and the update goes on without it: the link says nothing of the new version,
  // and failing on it would take every update back for as long as it is there.
  std::set<std::string> leftAsTheyAre;
  for (const ListingEntry& relativePath : group) {
    try {
      if (MoveIntoBackups(launcher, relativePath, madeFolder)) {
        backedUp.push_back(relativePath.Path());
      }
    } catch (const LigacaoRecusada& error) {
      RegistrarLog(launcher.log, "Atualizando arquivo " + relativePath.Path());
      if (!IsUserWritableEntry(relativePath)) {
        LogFailure(launcher, relativePath, error);
        BestEffort(noteBackups);
        return false;
      }
      RegistrarLog(launcher.log, "Arquivo " + relativePath.Path() + " mantido como está (" +
                                     error.what() + "); a atualização segue sem ele");
      leftAsTheyAre.insert(relativePath.Key());
    } catch (const std::exception& error) {
      RegistrarLog(launcher.log, "Atualizando arquivo " + relativePath.Path());
      LogFailure(launcher, relativePath, error);
      BestEffort(noteBackups);
      return false;
    }
  }
  try {
    noteBackups();
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 std::string("Erro ao anotar cópias no diário de atualização. ") + error.what());
    return false;
  }
  std::vector<std::string> replaced;
  const auto noteReplaced = [&] {
    if (launcher.updateJournal) launcher.updateJournal->NoteReplaced(replaced);
  };
  for (const ListingEntry& relativePath : group) {
    if (leftAsTheyAre.count(relativePath.Key()) != 0) continue;
    RegistrarLog(launcher.log, "Atualizando arquivo " + relativePath.Path());
    try {
      BringInNewFile(launcher, relativePath, replaced);
    } catch (const std::exception& error) {
      LogFailure(launcher, relativePath, error);
      BestEffort(noteReplaced);
      return false;
    }
  }
  BestEffort(noteReplaced);
  return true;
}

}  // namespace

bool AtualizarArquivo(Launcher& launcher, const ListingEntry& relativePath) {
  return AtualizarArquivos(launcher, {relativePath});
}

bool AtualizarArquivos(Launcher& launcher, const std::vector<ListingEntry>& entries) {
  // A group never names one file twice: the second name would find the file already in the
  // backups. It starts a group of its own and meets the new file, as the walk in order would.
  std::vector<ListingEntry> group;
  std::set<std::string> keys;
  for (const ListingEntry& entry : entries) {
    if (group.size() == kGroupSize || !keys.insert(entry.Key()).second) {
      if (!ReplaceGroup(launcher, group)) return false;
      group.clear();
      keys = {entry.Key()};
    }
    group.push_back(entry);
  }
  return group.empty() || ReplaceGroup(launcher, group);
}

void CopiarDaAtualizacao(Launcher& launcher, const ListingEntry& relativePath,
                         std::string& errorText) {
  errorText.clear();
  if (const auto& refusal = relativePath.Refusal()) {
    errorText = *refusal;
    return;
  }
  std::string current = relativePath.Path();
  for (;;) {
    const std::string source = kUpdateFolder + current;
    try {
      RecusarLigacoes(launcher, source);
      // The target again, though the replacement's first step walked it: in a group, time has
      // passed since, and a folder that users may write to may hold a link by now.
      RecusarLigacoes(launcher, kInstallRoot + current);
    } catch (const LigacaoRecusada& error) {
      errorText = error.what();
      return;
    }
    if (platform::FileExists(source)) {
      const std::string name = FileNameOf(current);
      const bool stopProgram = ExtensionOf(current) == ".exe" && name != kLauncherFileName;
      if (stopProgram) {
        RegistrarLog(launcher.log, "Matando o processo " + name);
        EncerrarProcessosPorNome(launcher, name);
      }
      // A copy that did not land is a failed replacement, so that the walk reverts instead of
      // leaving the old file under the new version's name.
      const std::string target = kInstallRoot + current;
      try {
        // The bytes copied are the bytes checked: the file is held from its check to the end of
        // its copy (on Windows nobody may write, rename or delete it meanwhile), and a file
        // swapped in the Update folder since the walk's first look is refused here.
        const platform::PinnedFile pinned(source);
        const std::string& releaseFolder = launcher.admittedReleaseFolder.empty()
                                               ? launcher.state.releaseChannel
                                               : launcher.admittedReleaseFolder;
        if (const auto refusal = RecusaDaVersaoAdmitida(launcher, pinned, current, releaseFolder)) {
          throw std::runtime_error("Arquivo não confere com a versão publicada: " + source + " (" +
                                   *refusal + ")");
        }
        if (launcher.selfUpdating && IsLauncherFile(target) &&
            platform::EqualIgnoringCase(target, launcher.programPath)) {
          launcher.launcherStaged =
              ReplaceKeepingInPlace(pinned, target, true) == OwnFileOutcome::kStaged;
        } else {
          CopyIntoPlace(pinned, target, stopProgram);
        }
        if (current != relativePath.Path()) launcher.takenAs[relativePath.Key()] = current;
      } catch (const std::exception& error) {
        errorText = error.what();
      }
      return;
    }
    if (ExtensionOf(current) == ".fsql") {
      current = current.substr(0, current.size() - 5) + ".sql";
      continue;
    }
    errorText = "Arquivo " + current + " não encontrado na pasta de atualização";
    return;
  }
}

bool ReverterArquivos(Launcher& launcher, const std::vector<ListingEntry>& listing) {
  const std::string backupFolder = BackupFolder(launcher.state.versaoGeral, launcher.formats);
  bool whole = true;
  static const ListingEntry launcherFile(kLauncherFileName);
  for (const ListingEntry& entry : listing) {
    const std::string& relativePath = entry.Path();
    RegistrarLog(launcher.log, "Revertendo arquivo " + relativePath + "...");
    // An entry outside the install root was refused when the walk met it; it has no backup.
    if (!entry.Accepted() || entry.Key() == launcherFile.Key()) continue;
    // Nothing is restored or removed through a link; the walk met it already and failed there.
    if (PassaPorLigacao(launcher, kInstallRoot + relativePath) ||
        PassaPorLigacao(launcher, backupFolder + relativePath)) {
      continue;
    }
    const UpdateJournal* journal = launcher.updateJournal ? &*launcher.updateJournal : nullptr;
    // A file that the installed version did not have goes with the version that brought it.
    if (journal && journal->Record().Added(relativePath)) {
      BestEffort([&] { platform::RemoveFileDurably(kInstallRoot + relativePath); });
      continue;
    }
    const std::string backup = backupFolder + relativePath;
    const bool noted = journal && journal->Record().BackedUp(relativePath);
    try {
      platform::CopyFileTo(backup, kInstallRoot + relativePath, true);
    } catch (const std::exception& error) {
      // An entry that was never backed up (downloaded, or after the failure) has nothing to come
      // back from; one whose backup the journal noted must come back.
      if (noted) {
        RegistrarLog(launcher.log, "Erro ao restaurar " + relativePath + ". " + error.what());
        whole = false;
      }
    }
  }
  launcher.state.updateApplied = false;
  return whole;
}

void CancelarAtualizacao(Launcher& launcher, bool keepJournal) {
  SettingsFile settings(kSettingsFilePath, launcher.formats);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, launcher.state.versaoGeral);
  LimparPasta(launcher, kUpdateFolder);
  if (keepJournal) {
    RegistrarLog(launcher.log, "Atualização revertida com falhas: diário mantido em " +
                                   kUpdateJournalPath + " para a próxima inicialização");
    launcher.updateJournal.reset();
    return;
  }
  EndJournal(launcher);
}

void ConfirmarAtualizacao(Launcher& launcher) {
  // From here on the new version stays: a visit cut short finishes the commit, never reverts.
  // So every new file is on the disk before the journal says so.
  if (launcher.updateJournal) {
    platform::FlushFileSystemOf(kInstallRoot);
    launcher.updateJournal->NoteCommitting();
  }
  GuardarManifestoDaVersaoInstalada(launcher, kUpdateFolder);
  SettingsFile settings(kSettingsFilePath, launcher.formats);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, launcher.state.versaoGeralUp);
  LimparPasta(launcher, kUpdateFolder);
  if (!platform::DirectoryExists(kUpdateFolder)) platform::MakeDirectories(kUpdateFolder);
  EndJournal(launcher);
}

void EndJournal(Launcher& launcher) {
  if (!launcher.updateJournal) return;
  // What the commit or the revert wrote is on the disk before the journal goes.
  platform::FlushFileSystemOf(kInstallRoot);
  launcher.updateJournal->End();
  launcher.updateJournal.reset();
}

namespace {

// LimparPasta, passing over one file name (none when empty).
void PurgeFolder(Launcher& launcher, const std::string& folder, const std::string& kept) {
  RecusarLigacoes(launcher, folder);
  if (!platform::DirectoryExists(folder)) return;
  const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
  for (const std::string& name : platform::ListFiles(prefix)) {
    if (name != kept) platform::RemoveFile(prefix + name);
  }
  // Only an empty folder goes; one that still holds subfolders stays.
  BestEffort([&] { platform::RemoveEmptyDirectory(prefix); });
}

}  // namespace

void LimparPasta(Launcher& launcher, const std::string& folder) {
  PurgeFolder(launcher, folder, "");
}

void LimparDescartados(Launcher& launcher) noexcept {
  try {
    if (PassaPorLigacao(launcher, kDiscardFolder)) return;
    if (!platform::DirectoryExists(kDiscardFolder)) return;
    for (const std::string& name : platform::ListFiles(kDiscardFolder)) {
      BestEffort([&] { platform::RemoveFile(kDiscardFolder + name); });
    }
    platform::RemoveEmptyDirectory(kDiscardFolder);
  } catch (const std::exception&) {
  }
}

}  // namespace rz
