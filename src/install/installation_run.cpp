#include "install/installation_run.h"

#include <exception>
#include <set>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "core/release_manifest.h"
#include "core/settings_file.h"
#include "install/installation_footprint.h"
#include "install/pending_configuration.h"
#include "install/system_configuration.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "system/install_root_access.h"
#include "system/windows_integration.h"
#include "update/downloads.h"
#include "update/file_replacement.h"
#include "update/listing_walk.h"

namespace rz {

const char* const kDependencyInstallerParameters =
    " /NOCLOSEAPPLICATIONS /VERYSILENT /NORESTART /s "
    "/COMPONENTS=\"ServerComponent\\SuperServerComponent,ServerComponent,DevAdminComponent,"
    "ClientComponent\" /COPYFBCLIENT /FORCE";

namespace {

constexpr const char* kDependencyPrefix = "Dependencias";

struct Shortcut {
  const char* name;
  const char* target;
  const char* description;
  bool (*forType)(int installType);
};
constexpr Shortcut kShortcuts[] = {
    {"NorvaManager", "SERVER\\norvamanager.exe", "Sistema Gerencial Rizuviva Ostrin",
     [](int type) { return type >= 2 && type <= 5; }},
    {"Rizuviva PDV", "PDV\\rizuviva.exe", "Sistema PDV Ostrin",
     [](int type) { return type == 0 || type == 1 || (type >= 3 && type <= 5); }},
};

// The run on its worker; false when it ended at one of its failure endings.
bool RunInstallation(Launcher& launcher, const DadosAssistente& dados) {
  // 2 - 3. (1, the status page, was shown when the run started.)
  RegistrarLog(launcher.log, "Iniciando instalação...");
  // The install root comes into being with its own access list, before any file lands in it, and
  // holds the marker of an installation under way until the installation has finished.
  ProtegerPastaDeInstalacao(launcher);
  platform::WriteFileBytes(kIncompleteInstallationMarker, "instalação em andamento\r\n");
  VerificarFerramentas(launcher);

  // 4.
  if (launcher.state.installType == kNoInstallType) {
    RegistrarLog(launcher.log, "Nenhuma instalação válida selecionada.");
    return false;
  }

  // 5 - 6.
  const std::string sArquivos = ListingName(launcher.state.installType);
  if (!BaixarListagem(launcher, sArquivos)) {
    RegistrarLog(launcher.log, "Não foi possível baixar listagem de arquivos para a instalação.");
    return false;
  }

  // 7 - 8. Every file from the release channel's folder.
  const std::vector<ListingEntry> slArquivos = CarregarListagem(kInstallRoot + sArquivos);
  if (!ProcessarLista(launcher, slArquivos, launcher.state.releaseChannel + "/", true, true)) {
    RegistrarLog(launcher.log, "Ocorreu um erro no download dos arquivos, abortando.");
    return false;
  }

  // 9 - 11. The folders that the suite's programs write now exist to be granted. The channel's
  //     manifest describes the version now installed.
  ProtegerPastaDeInstalacao(launcher);
  if (IsManifestFolderName(launcher.state.releaseChannel)) {
    GuardarManifestoDaVersaoInstalada(launcher, KeptManifestFolder(launcher.state.releaseChannel));
  }
  RegistrarLog(launcher.log, "Download de arquivos concluído, instalando dependências...");
  InstalarDependencias(launcher, slArquivos);
  RegistrarLog(launcher.log, "Dependências instaladas.");
  RegistrarLog(launcher.log, "Configurando o sistema...");
  const std::set<std::string> pending = ConfigurarSistema(launcher, dados);
  RegistrarLog(launcher.log, "Verifique as configurações.");
  RegistrarLog(launcher.log, "Criando atalhos...");
  CriarAtalhos(launcher);
  RegistrarLog(launcher.log, "Atalhos Criados");

  // 12 - 13.
  SettingsFile settings(kSettingsFilePath, launcher.formats);
  settings.WriteInteger(kConfigSection, kKeyInstallType, launcher.state.installType);
  settings.WriteString(kConfigSection, kKeyRelease, launcher.state.releaseChannel);
  platform::RemoveFileDurably(kIncompleteInstallationMarker);
  launcher.report.Note(VisitOutcome::kInstalled, "Instalação concluída");
  if (pending.empty()) {
    RegistrarLog(launcher.log, "Instalação concluída");
    return true;
  }
  // Not complete while the shop's data waits for its server; the till starts all the same.
  std::string steps;
  for (const std::string& step : pending) {
    steps += (steps.empty() ? "" : ", ") + DescreverPassoPendente(step);
  }
  RegistrarLog(launcher.log, "Instalação terminada com configuração pendente (" + steps +
                                 "): será aplicada quando o servidor do banco responder");
  return true;
}

// A failed installation leaves nothing that a later start takes for an installed till: what it
// brought into the install root goes, what lay there before stays. An install root that goes
// entirely has its log carried to the log beside the program first, where a machine without
// install root keeps it, so the reason stays.
void LeaveNothing(Launcher& launcher, const InstallationFootprint& footprint) {
  if (!footprint.RemoveWhatWasAdded(launcher)) return;
  const std::string programFolder = launcher.ProgramFolder();
  const std::string rootLog = kInstallRoot + kLogFileName;
  const std::string besideLog = programFolder + kLogFileName;
  // A program that runs from the install root itself keeps its log there.
  if (UpperAsciiLetters(programFolder) == UpperAsciiLetters(kInstallRoot)) return;
  try {
    if (platform::FileExists(rootLog)) {
      platform::TextLines carried = platform::FileExists(besideLog)
                                        ? platform::ReadTextFile(besideLog)
                                        : platform::TextLines{};
      const platform::TextLines installation = platform::ReadTextFile(rootLog);
      carried.lines.insert(carried.lines.end(), installation.lines.begin(),
                           installation.lines.end());
      platform::WriteTextFile(besideLog, carried);
      platform::RemoveFile(rootLog);
    }
    platform::RemoveEmptyDirectory(kInstallRoot);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 "Erro ao guardar o log da instalação em " + besideLog + ". " + error.what());
  }
}

}  // namespace

DadosAssistente TomarDadosAssistente(const Tfrmprincipal& frm) {
  DadosAssistente dados;
  dados.host = frm.Text(Entry::ed_host);
  dados.razaosocial = frm.Text(Entry::ed_razaosocial);
  dados.cpfcnpj = frm.Text(Entry::ed_cpfcnpj);
  dados.nomefantasia = frm.Text(Entry::ed_nomefantasia);
  dados.telefone = frm.Text(Entry::ed_telefone);
  dados.bairro = frm.Text(Entry::ed_bairro);
  dados.logradouro = frm.Text(Entry::ed_logradouro);
  dados.numero = frm.Text(Entry::ed_numero);
  dados.complemento = frm.Text(Entry::ed_complemento);
  dados.uf = frm.Text(Entry::ed_uf);
  dados.cep = frm.Text(Entry::ed_cep);
  dados.municipio = frm.Text(Entry::ed_municipio);
  return dados;
}

void IniciaInstalacao(Launcher& launcher, std::function<void()> continueAsStart) {
  // Users double-click: one run per process.
  if (launcher.installationStarted) return;
  launcher.installationStarted = true;
  DadosAssistente dados = TomarDadosAssistente(launcher.frm);
  // 1. On the window's thread, before the worker starts: nothing of the wizard is shown to be
  //    answered once the run has begun.
  launcher.frm.ShowPage(Page::tabprincipal, true);
  launcher.installWorker.Start(
      [&launcher, dados = std::move(dados), continueAsStart = std::move(continueAsStart)] {
        const InstallationFootprint footprint = InstallationFootprint::Take();
        bool finished = false;
        try {
          finished = RunInstallation(launcher, dados);
        } catch (const std::exception& error) {
          // A listing that cannot be read, a settings file that cannot be written: the run ends
          // here, and the log says why rather than leaving only the last step's message.
          RegistrarLog(launcher.log, std::string("Erro na instalação: ") + error.what());
        }
        if (!finished) {
          launcher.report.Note(VisitOutcome::kInstallFailed, launcher.state.statusText.Copy(),
                               "instalacao");
          LeaveNothing(launcher, footprint);
          launcher.report.Deliver();
          // With nobody at the keyboard (an answer file) a failed installation ends as a silent
          // installer does; the wizard's window stays for the installer to read.
          if (launcher.frm.unattended()) EncerrarAplicacao(launcher);
          return;
        }
        // 14. The installation flows into a normal start in the same process.
        continueAsStart();
      });
}

void InstalarDependencias(Launcher& launcher, const std::vector<ListingEntry>& lines) {
  for (const ListingEntry& line : lines) {
    // A line that would reach outside the install root was refused by the walk already.
    if (!line.Accepted() || line.Path().compare(0, 12, kDependencyPrefix) != 0) continue;
    RegistrarLog(launcher.log, "Instalando dependência " + line.Path());
    ExecutarProcesso(launcher, line.Local(), 1, true, kDependencyInstallerParameters);
  }
}

void CriarAtalhos(Launcher& launcher) {
  try {
    for (const Shortcut& shortcut : kShortcuts) {
      if (!shortcut.forType(launcher.state.installType)) continue;
      CriarAtalho(launcher, kInstallRoot + shortcut.target, shortcut.name, shortcut.description);
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao criar atalhos: ") + error.what());
  }
}

}  // namespace rz
