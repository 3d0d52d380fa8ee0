#include "core/start_procedure.h"

#include <exception>
#include <thread>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/files.h"

namespace rz {
namespace {

std::string UpperAsciiLetters(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names the deployment settings that have no value; the values themselves are never shown.
void ReportIncompleteDeployment(Launcher& launcher) {
  const std::vector<std::string> missing = launcher.deployment.Missing();
  if (missing.empty()) return;
  std::string names;
  for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
  RegistrarLog(launcher.log, "Configuração de implantação incompleta (" +
                                 launcher.deployment.source + "): faltam " + names);
}

}  // namespace

bool PrimeiraInicializacao(const std::string& programPath) {
  return !platform::DirectoryExists(kInstallRoot) ||
         UpperAsciiLetters(FileNameOf(programPath)) != "RIZUVIVA_LAUNCHER.EXE";
}

void FormCreate(Launcher& launcher) {
  launcher.state.testMode = platform::FileExists(launcher.ProgramFolder() + kTestModeMarker);
  IniciarProcedimentos(launcher, false);
}

void IniciarProcedimentos(Launcher& launcher, bool postInstall) {
  StartContext context;
  context.postInstall = postInstall;

  const SettingsFile settings(kSettingsFilePath, launcher.formats);
  launcher.state.installType =
      settings.ReadInteger(kConfigSection, kKeyInstallType, kNoInstallType);
  launcher.state.releaseChannel =
      settings.ReadString(kConfigSection, kKeyRelease, kDefaultReleaseChannel);
  ReportIncompleteDeployment(launcher);

  launcher.startWorker.Start(
      [&launcher, context = std::move(context)] { ExecutarSequencia(launcher, context); });
}

void ExecutarSequencia(Launcher& launcher, StartContext context) {
  try {
    // 1. First start: the wizard takes over.
    if (!context.postInstall && PrimeiraInicializacao(launcher.programPath)) {
      RegistrarLog(launcher.log, "Primeira inicialização detectada");
      launcher.frm.PostShowPage(Page::tabinstalacao);
      return;
    }

    // 3. An installed machine.
    RegistrarLog(launcher.log, "Verificando arquivos do sistema...");

    // 7.6 - 7.7. The welcome message stays on screen before the programs start.
    RegistrarLog(launcher.log, "Bem vindo!");
    std::this_thread::sleep_for(launcher.deployment.welcomePause);

    // 7.10.
    EncerrarAplicacao(launcher);
  } catch (const std::exception& error) {
    // An error that a step lets through would otherwise leave the full-screen window standing
    // with no word in the log; it is logged and the launcher ends.
    RegistrarLog(launcher.log, std::string("Erro inesperado: ") + error.what());
    EncerrarAplicacao(launcher);
  }
}

void EncerrarAplicacao(Launcher& launcher) { launcher.frm.PostClose(); }

}  // namespace rz
