#include "update/self_update.h"

#include <exception>

#include "core/layout.h"
#include "core/number_format.h"
#include "core/path_text.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "system/windows_integration.h"
#include "update/file_replacement.h"

namespace rz {
namespace {

const std::string kTargetFile = kInstallRoot + kLauncherFileName;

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
      const std::string staged = kTargetFile + ".new";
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
  try {
    const std::string deployment = launcher.ProgramFolder() + kDeploymentFileName;
    if (platform::FileExists(deployment)) {
      platform::CopyFileTo(deployment, kInstallRoot + kDeploymentFileName, true);
    }
  } catch (const std::exception&) {
  }
}

void Restart(Launcher& launcher, const char* argument) {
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
    launcher.state.launcherUpdating = true;
    if (!AtualizarLauncher(launcher)) return Continuacao::Encerrar;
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
  if (AtualizarArquivo(launcher, kLauncherFileName)) return true;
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

}  // namespace rz
