#include "install/system_configuration.h"

#include <exception>
#include <optional>

#include "core/digits.h"
#include "core/layout.h"
#include "install/pending_configuration.h"
#include "platform/files.h"
#include "platform/pinned_file.h"
#include "platform/text_file.h"
#include "system/integrity_check.h"
#include "system/link_guard.h"

namespace rz {
namespace {

constexpr const char* kClientLibrary = "fbclient.dll";
const std::string kBackOfficeSettings = kInstallRoot + "Server\\ini\\com.ini";
constexpr const char* kBackOfficeServerCode = "999-002 ";
constexpr const char* kGoesOn = "A instalação continuará normalmente";

bool PointsPdv(int type) { return type == 2 || type == 3; }
bool PointsBackOffice(int type) { return type == 1 || type == 3; }
bool HoldsServer(int type) { return type == 0 || type == 4 || type == 5; }

// The Firebird installer's own copy lies where only administrators write; the suite's copies
// came from the release server and must be what it published.
const std::string kInstalledFirebirdClient =
    "C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\fbclient.dll";

// 2. The first client library found goes where the connection looks for it, never over one
//    that is already there. Every process of the machine loads the system folders' copy, so a
//    copy of the suite's that its release does not vouch for goes nowhere (and is removed); the
//    next source is tried.
void CopyClientLibrary(Launcher& launcher) {
  const std::string sources[] = {
      kInstalledFirebirdClient,
      kInstallRoot + "SERVER\\fbclient.dll",
      kInstallRoot + "PDV\\fbclient.dll",
  };
  const std::string targets[] = {
      launcher.ProgramFolder() + kClientLibrary,
      "C:\\Windows\\System32\\fbclient.dll",
      "C:\\Windows\\SysWOW64\\fbclient.dll",
  };
  try {
    for (const std::string& source : sources) {
      if (!platform::FileExists(source)) continue;
      std::optional<std::string> refusal;
      {
        const platform::PinnedFile pinned(source);
        if (source != kInstalledFirebirdClient) refusal = RecusaDoArquivo(launcher, pinned, source);
        if (!refusal) {
          for (const std::string& target : targets) {
            try {
              platform::CopyPinnedFileTo(pinned, target, false);
            } catch (const std::exception&) {
              // A library that is already there, or a folder that cannot be written: passed over.
            }
          }
          return;
        }
      }
      RegistrarLog(launcher.log,
                   "Arquivo não confere com a versão publicada: " + source + " (" + *refusal + ")");
      platform::RemoveFile(source);
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao copiar a DLL do firebird: ") + error.what());
    RegistrarLog(launcher.log, "A instalação poderá dar erro");
  }
}

// 3.
bool PointPdvAtServer(Launcher& launcher, const DadosAssistente& dados) {
  RegistrarLog(launcher.log, "Apontando PDV para o servidor...");
  try {
    launcher.fbconn.Close();
    launcher.fbconn.SwitchProfile(PdvPointingProfile(launcher.deployment));
    LocalQuery query(launcher.fbconn);
    query.SetSql(kUpdatePdvServerHost);
    query.SetParam("host", dados.host);
    query.ExecSql();
    launcher.fbconn.Commit();
    return true;
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao apontar PDV: ") + error.what());
    RegistrarLog(launcher.log, kGoesOn);
    return false;
  }
}

// 4. The line is appended even when an earlier one names a server.
bool PointBackOfficeAtServer(Launcher& launcher, const DadosAssistente& dados) {
  RegistrarLog(launcher.log, "Apontando Retaguarda para o servidor...");
  try {
    // Users may change the back office's settings folder: nothing is written through a link.
    RecusarLigacoes(launcher, kBackOfficeSettings);
    platform::TextLines settings = platform::ReadTextFile(kBackOfficeSettings);
    settings.lines.push_back(kBackOfficeServerCode + dados.host);
    platform::WriteTextFile(kBackOfficeSettings, settings);
    return true;
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao apontar Retaguarda: ") + error.what());
    RegistrarLog(launcher.log, kGoesOn);
    return false;
  }
}

// 5.
bool WriteCompanyRecord(Launcher& launcher, const DadosAssistente& dados) {
  RegistrarLog(launcher.log, "Configurando servidor...");
  try {
    launcher.fbconn.Close();
    launcher.fbconn.SwitchProfile(ServerConfigurationProfile(launcher.deployment));
    LocalQuery query(launcher.fbconn);
    query.SetSql(kUpdateCompanyRecord);
    query.SetParam("filial", dados.razaosocial);
    query.SetParam("cnpj", dados.cpfcnpj);
    query.SetParam("fantasia", dados.nomefantasia);
    query.SetParam("telefone", dados.telefone);
    query.SetParam("bairro", dados.bairro);
    query.SetParam("endereco", dados.logradouro);
    query.SetParam("numero", dados.numero);
    query.SetParam("complemento", dados.complemento);
    query.SetParam("uf", dados.uf);
    query.SetParam("cep", SomenteDigitos(dados.cep));
    query.SetParam("cidade", dados.municipio);
    query.ExecSql();
    launcher.fbconn.Commit();
    return true;
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao Configurar Servidor: ") + error.what());
    RegistrarLog(launcher.log, kGoesOn);
    return false;
  }
}

// Keeps what could not be applied for a later visit; a file that cannot be written is said (the
// installation goes on: the data is then lost, as it was before, but not silently).
void KeepPending(Launcher& launcher, const ConfiguracaoPendente& pending) {
  try {
    GravarConfiguracaoPendente(pending);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao guardar configuração pendente " +
                                   kPendingConfigurationPath + ". " + error.what());
  }
}

}  // namespace

std::set<std::string> ConfigurarSistema(Launcher& launcher, const DadosAssistente& dados) {
  const int type = launcher.state.installType;
  RegistrarLog(launcher.log, "Iniciando configuração do sistema...");
  RegistrarLog(launcher.log, "Copiando DLL Firebird...");
  CopyClientLibrary(launcher);
  ConfiguracaoPendente pending{{}, dados};
  if (PointsPdv(type) && !PointPdvAtServer(launcher, dados)) pending.steps.insert(kPendingPdv);
  if (PointsBackOffice(type) && !PointBackOfficeAtServer(launcher, dados)) {
    pending.steps.insert(kPendingBackOffice);
  }
  if (HoldsServer(type) && !WriteCompanyRecord(launcher, dados)) {
    pending.steps.insert(kPendingCompany);
  }
  KeepPending(launcher, pending);

  // 6. The library beside the program was only for this configuration.
  launcher.fbconn.Close();
  try {
    platform::RemoveFile(launcher.ProgramFolder() + kClientLibrary);
  } catch (const std::exception&) {
  }
  return pending.steps;
}

void AplicarConfiguracaoPendente(Launcher& launcher) noexcept {
  try {
    std::optional<ConfiguracaoPendente> pending;
    try {
      pending = LerConfiguracaoPendente();
    } catch (const std::exception& error) {
      RegistrarLog(launcher.log, std::string("Erro ao ler configuração pendente: ") + error.what());
      return;
    }
    if (!pending) return;
    RegistrarLog(launcher.log, "Aplicando configuração pendente da instalação...");
    ConfiguracaoPendente left{{}, pending->dados};
    for (const std::string& step : pending->steps) {
      bool applied = false;
      if (step == kPendingPdv) applied = PointPdvAtServer(launcher, pending->dados);
      if (step == kPendingBackOffice) applied = PointBackOfficeAtServer(launcher, pending->dados);
      if (step == kPendingCompany) applied = WriteCompanyRecord(launcher, pending->dados);
      RegistrarLog(launcher.log, (applied ? "Configuração pendente aplicada: "
                                          : "Configuração pendente não aplicada, nova tentativa "
                                            "na próxima inicialização: ") +
                                     DescreverPassoPendente(step));
      if (!applied) left.steps.insert(step);
    }
    launcher.fbconn.Close();
    KeepPending(launcher, left);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log,
                 std::string("Erro ao aplicar configuração pendente: ") + error.what());
  }
}

}  // namespace rz
