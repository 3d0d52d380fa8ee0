#include "update/file_replacement.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "core/release_manifest.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/process.h"
#include "platform/text_file.h"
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

// Copies over the installed file. A file that is still there and in use (test mode leaves it in
// place; a running program's image cannot be overwritten on Windows, only renamed) is moved
// aside first. When a program of that name was just told to stop, it may still hold its file
// for a moment: the copy tries again for a short while before it fails.
void CopyIntoPlace(const std::string& source, const std::string& target, bool programStopped) {
  const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
  for (;;) {
    try {
      platform::CopyFileTo(source, target, true);
      return;
    } catch (const platform::OsError&) {
      if (platform::FileExists(target) && MoveAside(target)) {
        platform::CopyFileTo(source, target, true);
        return;
      }
      if (!programStopped || std::chrono::steady_clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

// The programs that came from the Update folder are checked against the manifest that came with
// them; the purge of the commit takes it from there, so the installed version keeps a copy. A
// pair that is not whole is not kept: half of one is no manifest. A copy that fails is said and
// the commit goes on; the programs of this version then fail their check.
void KeepUpdateManifest(Launcher& launcher) {
  const std::string names[] = {kManifestFileName, kManifestSignatureFileName};
  try {
    for (const std::string& name : names) {
      if (!platform::FileExists(kUpdateFolder + name)) return;
    }
    platform::MakeDirectories(kInstalledVersionManifestFolder);
    for (const std::string& name : names) {
      platform::CopyFileTo(kUpdateFolder + name, kInstalledVersionManifestFolder + name, true);
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao guardar manifesto da atualização em " +
                                   kInstalledVersionManifestFolder + ". " + error.what());
  }
}

void Extract(Launcher& launcher, const std::string& relativePath) {
  const std::string folder = FolderOf(InstallRootPath(relativePath));
  platform::MakeDirectories(folder + "Update\\");
  const std::string destination = IsDatabaseArchive(relativePath) ? folder + "Update\\" : folder;
  ExtrairArquivo(launcher, kInstallRoot + relativePath, destination);
  RegistrarLog(launcher.log, "Extraindo arquivo " + relativePath);
}

}  // namespace

bool AtualizarArquivo(Launcher& launcher, const std::string& relativePath) {
  RegistrarLog(launcher.log, "Atualizando arquivo " + relativePath);
  try {
    const std::string installed = InstallRootPath(relativePath);

    // 1. The backup folder of the installed version, and the folders of this file's backup.
    const std::string backupPath =
        BackupFolder(launcher.state.versaoGeral, launcher.formats) + relativePath;
    platform::MakeDirectories(BackupFolder(launcher.state.versaoGeral, launcher.formats));
    platform::MakeDirectories(FolderOf(backupPath));

    // 2. The installed file moves into the backup, replacing an older backup of it.
    if (!launcher.state.testMode) {
      BestEffort([&] {
        if (platform::FileExists(backupPath)) platform::RemoveFile(backupPath);
      });
      BestEffort([&] {
        if (platform::FileExists(installed)) platform::MoveFileReplacing(installed, backupPath);
      });
    }

    // 3. The new file from the Update folder.
    std::string errorText;
    CopiarDaAtualizacao(launcher, relativePath, errorText);
    if (!errorText.empty()) throw std::runtime_error(errorText);

    // 4. Archives are unpacked where they lie.
    if (ExtensionOf(relativePath) == ".zip") Extract(launcher, relativePath);

    RegistrarLog(launcher.log, relativePath + " atualizado.");
    return true;
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao atualizar arquivo " + relativePath + ". " + error.what());
    return false;
  }
}

void CopiarDaAtualizacao(Launcher& launcher, const std::string& relativePath,
                         std::string& errorText) {
  errorText.clear();
  if (auto refusal = EntryRefusal(relativePath)) {
    errorText = *refusal;
    return;
  }
  std::string current = relativePath;
  for (;;) {
    const std::string source = kUpdateFolder + current;
    if (platform::FileExists(source)) {
      const std::string name = FileNameOf(current);
      const bool stopProgram = ExtensionOf(current) == ".exe" && name != kLauncherFileName;
      if (stopProgram) {
        RegistrarLog(launcher.log, "Matando o processo " + name);
        EncerrarProcessosPorNome(launcher, name);
      }
      // A copy that did not land is a failed replacement, so that the walk reverts instead of
      // leaving the old file under the new version's name.
      try {
        CopyIntoPlace(source, kInstallRoot + current, stopProgram);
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

void ReverterArquivos(Launcher& launcher, const std::vector<std::string>& listing) {
  const std::string backupFolder = BackupFolder(launcher.state.versaoGeral, launcher.formats);
  for (const std::string& relativePath : listing) {
    RegistrarLog(launcher.log, "Revertendo arquivo " + relativePath + "...");
    // An entry outside the install root was refused when the walk met it; it has no backup.
    if (relativePath == kLauncherFileName || EntryRefusal(relativePath)) continue;
    BestEffort([&] {
      platform::CopyFileTo(backupFolder + relativePath, kInstallRoot + relativePath, true);
    });
  }
  launcher.state.updateApplied = false;
}

void CancelarAtualizacao(Launcher& launcher) {
  SettingsFile settings(kSettingsFilePath, launcher.formats);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, launcher.state.versaoGeral);
  LimparPasta(kUpdateFolder);
}

void ConfirmarAtualizacao(Launcher& launcher) {
  KeepUpdateManifest(launcher);
  SettingsFile settings(kSettingsFilePath, launcher.formats);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, launcher.state.versaoGeralUp);
  LimparPasta(kUpdateFolder);
  if (!platform::DirectoryExists(kUpdateFolder)) platform::MakeDirectories(kUpdateFolder);
}

namespace {

// LimparPasta, passing over one file name (none when empty).
void PurgeFolder(const std::string& folder, const std::string& kept) {
  if (!platform::DirectoryExists(folder)) return;
  const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
  for (const std::string& name : platform::ListFiles(prefix)) {
    if (name != kept) platform::RemoveFile(prefix + name);
  }
  // Only an empty folder goes; one that still holds subfolders stays.
  BestEffort([&] { platform::RemoveEmptyDirectory(prefix); });
}

}  // namespace

void LimparPasta(const std::string& folder) { PurgeFolder(folder, ""); }

void LimparInstalacao(const std::string& programFolder) {
  const std::string rootLog = kInstallRoot + kLogFileName;
  const std::string besideLog = programFolder + kLogFileName;
  // A program that runs from the install root itself keeps its log there.
  if (UpperAsciiLetters(programFolder) == UpperAsciiLetters(kInstallRoot)) {
    PurgeFolder(kInstallRoot, kLogFileName);
    return;
  }
  if (platform::FileExists(rootLog)) {
    platform::TextLines carried =
        platform::FileExists(besideLog) ? platform::ReadTextFile(besideLog) : platform::TextLines{};
    const platform::TextLines installation = platform::ReadTextFile(rootLog);
    carried.lines.insert(carried.lines.end(), installation.lines.begin(), installation.lines.end());
    platform::WriteTextFile(besideLog, carried);
  }
  LimparPasta(kInstallRoot);
}

void LimparDescartados() noexcept {
  try {
    if (!platform::DirectoryExists(kDiscardFolder)) return;
    for (const std::string& name : platform::ListFiles(kDiscardFolder)) {
      BestEffort([&] { platform::RemoveFile(kDiscardFolder + name); });
    }
    platform::RemoveEmptyDirectory(kDiscardFolder);
  } catch (const std::exception&) {
  }
}

}  // namespace rz
