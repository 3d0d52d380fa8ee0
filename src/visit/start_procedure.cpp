#include "visit/start_procedure.h"

#include <exception>
#include <thread>

#include "core/layout.h"
#include "core/path_text.h"
#include "core/settings_file.h"
#include "install/answer_file.h"
#include "install/installation_footprint.h"
#include "install/installation_run.h"
#include "install/system_configuration.h"
#include "install/wizard.h"
#include "platform/files.h"
#include "release/release_gate.h"
#include "release/store_settings.h"
#include "release/visit_outcome.h"
#include "system/client_libraries.h"
#include "system/install_root_access.h"
#include "system/windows_integration.h"
#include "update/downloads.h"
#include "update/file_replacement.h"
#include "update/published_programs.h"
#include "update/self_update.h"
#include "update/update_recovery.h"
#include "update/update_runs.h"

namespace rz {
namespace {

// Says which places of the deployment settings were not believed, and names the settings that
// have no value; the values themselves are never shown.
void ReportDeployment(Launcher& launcher) {
  const DeploymentSettings& deployment = launcher.deployment;
  if (!deployment.ignoredEnvironment.empty()) {
    std::string names;
    for (const std::string& name : deployment.ignoredEnvironment) {
      names += (names.empty() ? "" : ", ") + name;
    }
    RegistrarLog(launcher.log,
                 "Variáveis de ambiente ignoradas (configurações de confiança só vêm do arquivo "
                 "de implantação protegido ou do registro da máquina): " +
                     names);
  }
  if (!deployment.untrustedFile.empty()) {
    RegistrarLog(launcher.log, "Arquivo de implantação não confiável: " + deployment.untrustedFile);
  }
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
         UpperAsciiLetters(FileNameOf(programPath)) != "RIZUVIVA_LAUNCHER.EXE" ||
         platform::FileExists(kIncompleteInstallationMarker);
}

void FormCreate(Launcher& launcher) {
  // Before anything can load a database client library.
  ProtegerBibliotecasCliente(launcher);
  // The wizard's last click starts the installation run, which carries on as a start.
  launcher.frm.SetWizardHandlers(MakeWizardHandlers(launcher, [&launcher] {
    IniciaInstalacao(launcher, [&launcher] { IniciarProcedimentos(launcher, true); });
  }));
  // The local connection's first open fails on every first start and every point-of-sale
  // machine; the steps that need it open it again themselves.
  OpenInitialProfile(launcher.fbconn, launcher.deployment);
  launcher.state.testMode = platform::FileExists(launcher.ProgramFolder() + kTestModeMarker);
  launcher.report.deliver = [&launcher] { EnviarResultadoDaVisita(launcher); };
  launcher.report.keep = [&launcher] { GuardarResultadoDaVisita(launcher); };
  IniciarProcedimentos(launcher, false);
}

void IniciarProcedimentos(Launcher& launcher, bool postInstall) {
  StartContext context;
  context.postInstall = postInstall;

  // A policy value that cannot be written must not keep the visit from running.
  try {
    DefinirUAC(launcher, 0);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro inesperado: ") + error.what());
  }
  const SettingsFile settings(kSettingsFilePath, launcher.formats);
  launcher.state.installType =
      settings.ReadInteger(kConfigSection, kKeyInstallType, kNoInstallType);
  launcher.state.releaseChannel =
      settings.ReadString(kConfigSection, kKeyRelease, kDefaultReleaseChannel);
  ReportDeployment(launcher);

  launcher.startWorker.Start(
      [&launcher, context = std::move(context)] { ExecutarSequencia(launcher, context); });
}

void ConectarServidorWeb(Launcher& launcher) {
  RegistrarLog(launcher.log, "Conectando ao servidor WEB...");
  try {
    launcher.webConn.Connect();
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao conectar no servidor WEB: ") + error.what());
    launcher.state.offline = true;
  }
}

std::vector<std::string> ProgramasDaVisita(const ProcessState& state) {
  std::vector<std::string> programs;
  const auto start = [&programs](const char* relativePath) {
    programs.push_back(kInstallRoot + relativePath);
  };
  start(kDownloaderProgram);
  if (state.storeModule) {
    start(kPointOfSaleProgram);
    start(kServerProgram);
    start(kSyncProgram);
    return programs;
  }
  const int type = state.installType;
  if (type >= 2 && type <= 5) start(kManagementProgram);
  if (type == 0 || type == 1 || (type >= 3 && type <= 5)) start(kPointOfSaleProgram);
  if (type == 0 || type == 4 || type == 5) {
    start(kManagementProgram);
    start(kServerProgram);
  }
  return programs;
}

void AbrirProgramas(Launcher& launcher) {
  for (const std::string& program : ProgramasDaVisita(launcher.state)) {
    ExecutarComoAdmin(launcher, platform::DesktopWindowHandle(), program, "");
  }
}

namespace {

// The welcome message stays on screen before the programs start.
void Welcome(Launcher& launcher, const char* message) {
  RegistrarLog(launcher.log, message);
  std::this_thread::sleep_for(launcher.deployment.welcomePause);
}

bool StoreModuleProgramPresent() {
  return platform::FileExists(kInstallRoot + kStoreModuleProgram);
}

// The gate let the version in: the update took it, or a step before the walk's end stopped it
// (a revert has said so already).
void NoteHowTheUpdateEnded(Launcher& launcher) {
  VisitReport& report = launcher.report;
  if (report.outcome != VisitOutcome::kAdmitted) return;
  if (launcher.state.updateApplied) {
    report.Note(VisitOutcome::kUpdated, launcher.state.statusText.Copy());
  } else {
    report.Note(VisitOutcome::kFailed, launcher.state.statusText.Copy(), "atualizacao");
  }
}

// 7.4.2. The gate let the prepared version in: the store module's update, or the system update
// of the install type's listing.
void ApplyPreparedVersion(Launcher& launcher, StartContext& context) {
  static const char* const kListingFailure = "Impossível baixar listagem de arquivos, abortando...";
  if (launcher.state.storeModule) {
    if (!BaixarListagem(launcher, ListingNameForSuffix(kStoreModuleListingSuffix))) {
      RegistrarLog(launcher.log, kListingFailure);
      return;
    }
    AtualizarModulo(launcher, [&launcher] { ConfigurarLoja(launcher); });
    context.alreadyRuvelina = true;
    return;
  }
  context.sArquivos = ListingName(launcher.state.installType);
  if (!BaixarListagem(launcher, context.sArquivos)) {
    RegistrarLog(launcher.log, kListingFailure);
    return;
  }
  AtualizarSistema(launcher, context.sArquivos);
}

// The steps of a visit on an installed machine, up to the end of the launcher.
void RunInstalledVisit(Launcher& launcher, StartContext& context) {
  // 2 - 5. An update that an earlier visit left half done is taken back before anything else
  // touches the install root; while it cannot be, no other update starts over it.
  BloquearEntrada(launcher);
  ProtegerPastaDeInstalacao(launcher);
  const bool noUpdatePending = RecuperarAtualizacaoInterrompida(launcher);
  LimparDescartados(launcher);
  AplicarConfiguracaoPendente(launcher);
  RegistrarLog(launcher.log, "Verificando arquivos do sistema...");
  ConectarServidorWeb(launcher);
  DefinirInicioAutomatico(launcher, kInstallRoot + kLauncherFileName, "Rizuviva Launcher", true);

  // 6. Without the release database the suite starts as it is.
  if (launcher.state.offline) {
    launcher.state.storeModule =
        StoreModuleProgramPresent() || platform::DirectoryExists(kInstallRoot + kStoreModuleFolder);
    Welcome(launcher, "Sem conexão. Bem vindo!");
    AbrirProgramas(launcher);
    // Kept for a later visit: the database is out of reach.
    EnviarResultadoDaVisita(launcher);
    EncerrarAplicacao(launcher);
    return;
  }

  // 7.1 - 7.3. The launcher's own file first.
  // A launcher that restarts has left its report to the restarted one (launcher.report.keep).
  if (InstalarLauncher(launcher) == Continuacao::Encerrar) return;
  if (VerificarVersaoLauncher(launcher) == Continuacao::Encerrar) {
    EncerrarAplicacao(launcher);
    return;
  }
  VerificarFerramentas(launcher);

  // 7.4. Only the program file marks a store-module machine here; the folder alone does not.
  if (platform::DirectoryExists(kPdvFolder) || platform::DirectoryExists(kInstallRoot + "Server")) {
    launcher.state.storeModule = StoreModuleProgramPresent();
    const std::string& argument = launcher.FirstArgument();
    if (noUpdatePending &&
        (launcher.state.launcherUpdating || argument == "-cup" || argument == "-cap")) {
      if (VerificarLiberacao(launcher)) {
        ApplyPreparedVersion(launcher, context);
        NoteHowTheUpdateEnded(launcher);
      }
    }
  }
  // A visit that installed the till reports the installation, unless an update followed it.
  const VisitOutcome outcome = launcher.report.outcome;
  if (context.postInstall && outcome != VisitOutcome::kUpdated &&
      outcome != VisitOutcome::kReverted && outcome != VisitOutcome::kFailed) {
    launcher.report.Note(VisitOutcome::kInstalled, "Instalação concluída");
  }

  // 7.5 - 7.10.
  if (launcher.state.updateApplied) ConfirmarAtualizacao(launcher);
  // What the programs need to start (their manifests, a downloader and a launcher as published),
  // before the welcome stays on screen.
  GarantirProgramasPublicados(launcher, ProgramasDaVisita(launcher.state));
  Welcome(launcher, "Bem vindo!");
  if (launcher.state.storeModule && !context.alreadyRuvelina) ConfigurarLoja(launcher);
  AbrirProgramas(launcher);
  // After the programs: the report must never keep the shop waiting.
  EnviarResultadoDaVisita(launcher);
  EncerrarAplicacao(launcher);
}

// An error that a step lets through (a purge of the Update folder that stopped at a file in use,
// a settings file that cannot be written) would leave the full-screen window standing over a
// till with nothing started. It is logged, the suite's programs start as they are, and the
// launcher ends.
void AbandonVisit(Launcher& launcher, const std::string& reason) noexcept {
  try {
    RegistrarLog(launcher.log, "Erro inesperado: " + reason);
    AbrirProgramas(launcher);
  } catch (...) {
  }
  if (launcher.report.outcome == VisitOutcome::kAdmitted) {
    launcher.report.Note(VisitOutcome::kFailed, "Erro inesperado: " + reason, "atualizacao");
  }
  EnviarResultadoDaVisita(launcher);
  try {
    EncerrarAplicacao(launcher);
  } catch (...) {
  }
}

// The wizard's first page. A technician installing many machines gives the wizard's answers in
// a file; the window's thread then goes through the wizard as clicks and typing would, in the
// same task that shows it, so that no front end asks anybody meanwhile. A wrong file installs
// nothing and says why; the wizard then waits for the installer.
void ShowTheWizard(Launcher& launcher) {
  std::optional<RespostasInstalacao> respostas;
  try {
    respostas = LerRespostas(launcher.ProgramFolder());
  } catch (const AnswerFileError& error) {
    RegistrarLog(launcher.log, std::string("Arquivo de respostas inválido: ") + error.what());
  }
  if (!respostas) {
    launcher.frm.PostShowPage(Page::tabinstalacao);
    return;
  }
  RegistrarLog(launcher.log, "Instalação pelo arquivo de respostas " + respostas->source);
  launcher.frm.tasks().Post([&launcher, respostas = *respostas] {
    launcher.frm.SetUnattended(true);
    launcher.frm.ShowPage(Page::tabinstalacao, false);
    ResponderAssistente(launcher, respostas);
  });
}

}  // namespace

void ExecutarSequencia(Launcher& launcher, StartContext context) {
  try {
    TomarLugarDoLauncher(launcher);
    // 1. First start: the client libraries, then the wizard takes over.
    if (!context.postInstall && PrimeiraInicializacao(launcher.programPath)) {
      RegistrarLog(launcher.log, "Primeira inicialização detectada");
      BaixarEssenciais(launcher);
      ShowTheWizard(launcher);
      return;
    }
    RunInstalledVisit(launcher, context);
  } catch (const std::exception& error) {
    AbandonVisit(launcher, error.what());
  } catch (...) {
    AbandonVisit(launcher, "falha desconhecida");
  }
}

}  // namespace rz
