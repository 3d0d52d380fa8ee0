#include "update/self_update.h"

#include <chrono>
#include <exception>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/layout.h"
#include "core/number_format.h"
#include "core/path_text.h"
#include "core/release_manifest.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "system/client_libraries.h"
#include "system/integrity_check.h"
#include "system/windows_integration.h"
#include "update/file_replacement.h"
#include "update/published_programs.h"

namespace rz {
namespace {

const std::string kTargetFile = kInstallRoot + kLauncherFileName;
// How long a new launcher waits for the one that started it to end and free the place.
constexpr std::chrono::seconds kPlaceTakingTime{30};

// Puts the running program file at the target. Within one volume it is renamed, which Windows
// allows for a running program. Across volumes it is copied beside the target first and then
// renamed over it, so that the installed launcher is replaced whole or not at all; the running
// file stays where it is. The deployment file beside the program follows it. Failures are not
// reported: the launcher ends all the same and its next start tries again. Once the running
// program's bytes lie at the target, the context says so: their restart needs no manifest.
void MoveRunningFile(Launcher& launcher) {
  try {
    try {
      platform::RenameFileReplacing(launcher.programPath, kTargetFile);
    } catch (const std::exception&) {
      const std::string staged = kTargetFile + kStagedLauncherSuffix;
      try {
        platform::CopyFileTo(launcher.programPath, staged, true);
        platform::RenameFileReplacing(staged, kTargetFile);
      } catch (const std::exception&) {
        if (platform::FileExists(staged)) platform::RemoveFile(staged);
        throw;
      }
    }
    launcher.ownProgramCopy = kTargetFile;
    // A launcher fetched with a browser carries the marks of its download, which would make
    // Windows warn at the elevated restart and at every logon start.
    platform::AdoptIntoFolder(kTargetFile);
  } catch (const std::exception&) {
  }
  // The deployment file follows it, and so do the client libraries that the first start fetched
  // beside it, with the signed manifest that vouches for them: the installed launcher loads them
  // from its own folder, and without the release database's client every later start would be
  // an offline one. A library that its manifest does not vouch for is not carried into the
  // install root.
  const std::string programFolder = launcher.ProgramFolder();
  try {
    const std::string beside = programFolder + kDeploymentFileName;
    if (platform::FileExists(beside)) {
      platform::CopyFileTo(beside, kInstallRoot + kDeploymentFileName, true);
    }
  } catch (const std::exception&) {
  }
  const std::string besideManifests = ManifestoEssenciaisAoLado(launcher);
  const std::string keptManifests = KeptManifestFolder(kEssentialsReleaseFolder);
  if (!platform::EqualIgnoringCase(besideManifests, keptManifests)) {
    try {
      platform::MakeDirectories(keptManifests);
      for (const std::string name : {kManifestFileName, kManifestSignatureFileName}) {
        if (platform::FileExists(besideManifests + name)) {
          platform::CopyFileTo(besideManifests + name, keptManifests + name, true);
        }
      }
    } catch (const std::exception&) {
    }
  }
  for (const char* library : kEssentialLibraries) {
    const std::string beside = programFolder + library;
    if (platform::FileExists(beside)) {
      CopiarBibliotecaVerificada(launcher, beside, kInstallRoot + library, library);
    }
  }
}

void Restart(Launcher& launcher, const char* argument) {
  // Before the restarted launcher looks for reports to deliver.
  launcher.report.Keep();
  ExecutarComoAdmin(launcher, platform::DesktopWindowHandle(), kTargetFile, argument);
}

}  // namespace

Continuacao InstalarLauncher(Launcher& launcher) {
  if (platform::FileExists(kTargetFile)) {
    const std::string runningFolder = launcher.ProgramFolder();
    if (UpperAsciiLetters(runningFolder) == UpperAsciiLetters(kInstallRoot))
      return Continuacao::Prosseguir;
    RegistrarLog(launcher.log, "Launcher já instalado em " + runningFolder + ", Trocando para " +
                                   kInstallRoot + "...");
  } else {
    RegistrarLog(launcher.log, "Realizando instalação de launcher...");
  }
  MoveRunningFile(launcher);
  Restart(launcher, "-cup");
  EncerrarAplicacao(launcher);
  return Continuacao::Encerrar;
}

Continuacao VerificarVersaoLauncher(Launcher& launcher) {
  try {
    ReadVersions(SettingsFile(kSettingsFilePath, launcher.formats), launcher.state);
    if (launcher.state.versaoGeralUp == launcher.state.versaoGeral) {
      RegistrarLog(launcher.log, "Launcher está na última versão!");
      return Continuacao::Prosseguir;
    }
    RegistrarLog(launcher.log,
                 "Versão nova do launcher encontrada, atualizando para v" +
                     FormatNumber(launcher.state.versaoGeralUp, launcher.formats.decimalSeparator) +
                     ".");
    // The new launcher must be what its release published before it replaces the installed one
    // (and is started elevated); one that is not, and cannot be fetched as published, cancels the
    // prepared version, and the visit goes on with the installed launcher.
    if (!VerificarArquivosDaAtualizacao(launcher, {kLauncherFileName},
                                        launcher.state.releaseChannel)) {
      return Continuacao::Prosseguir;
    }
    launcher.state.launcherUpdating = true;
    if (!AtualizarLauncher(launcher)) return Continuacao::Encerrar;
    if (launcher.launcherStaged) {
      RegistrarLog(launcher.log, "Reiniciando...");
      ExecutarComoAdmin(launcher, platform::DesktopWindowHandle(), kStagedLauncherPath, "-cap",
                        kTargetFile);
      return Continuacao::Encerrar;
    }
    if (launcher.FirstArgument() == "-cap") {
      RegistrarLog(launcher.log, "Prosseguindo atualização...");
      return Continuacao::Prosseguir;
    }
    RegistrarLog(launcher.log, "Reiniciando...");
    Restart(launcher, "-cap");
    return Continuacao::Encerrar;
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 std::string("Erro ao verificar versão do Launcher: ") + error.what());
    return Continuacao::Prosseguir;
  }
}

bool AtualizarLauncher(Launcher& launcher) {
  launcher.selfUpdating = true;
  const bool replaced = AtualizarArquivo(launcher, kLauncherFileName);
  launcher.selfUpdating = false;
  if (replaced) return true;
  const std::string backup =
      BackupFolder(launcher.state.versaoGeral, launcher.formats) + kLauncherFileName;
  try {
    if (!platform::FileExists(kTargetFile) && platform::FileExists(backup)) {
      platform::CopyFileTo(backup, kTargetFile, false);
    }
  } catch (const std::exception&) {
    // Nothing more can be done now; the next start tries the self-update again.
  }
  RegistrarLog(launcher.log,
               "Falha ao atualizar Launcher! Não será possível prosseguir com o resto da "
               "atualização.");
  return false;
}

void TomarLugarDoLauncher(Launcher& launcher) {
  if (!platform::EqualIgnoringCase(launcher.programPath, kStagedLauncherPath)) return;
  // The launcher that started this one ends right after the start; until then its file is still
  // a running program's.
  const auto deadline = std::chrono::steady_clock::now() + kPlaceTakingTime;
  for (;;) {
    try {
      platform::RenameFileReplacing(launcher.programPath, kTargetFile);
      break;
    } catch (const std::exception& error) {
      if (std::chrono::steady_clock::now() >= deadline) {
        RegistrarLog(launcher.log,
                     "Erro ao colocar o launcher novo em " + kTargetFile + ". " + error.what());
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Not in its place, it runs all the same as the installed launcher: its self-update then finds
  // the old file still there and fails the way any failed self-update does, and the installed
  // launcher's next start tries again.
  launcher.programPath = kTargetFile;
}

}  // namespace rz
