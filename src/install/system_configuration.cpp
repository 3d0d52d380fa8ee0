#include "install/system_configuration.h"

#include <exception>

#include "core/digits.h"
#include "core/layout.h"
#include "platform/files.h"
#include "platform/text_file.h"

namespace rz {
namespace {

constexpr const char* kClientLibrary = "fbclient.dll";
const std::string kBackOfficeSettings = kInstallRoot + "Server\\ini\\com.ini";
constexpr const char* kBackOfficeServerCode = "999-002 ";
constexpr const char* kGoesOn = "A instalação continuará normalmente";

bool PointsPdv(int type) { return type == 2 || type == 3; }
bool PointsBackOffice(int type) { return type == 1 || type == 3; }
bool HoldsServer(int type) { return type == 0 || type == 4 || type == 5; }

// 2. The first client library found goes where the connection looks for it, never over one
//    that is already there.
void CopyClientLibrary(Launcher& launcher) {
  const std::string sources[] = {
      "C:\\Program Files (x86)\\Firebird\\Firebird_2_5\\bin\\fbclient.dll",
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
      for (const std::string& target : targets) {
        try {
          platform::CopyFileTo(source, target, false);
        } catch (const std::exception&) {
          // A library that is already there, or a folder that cannot be written: passed over.
        }
      }
      return;
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao copiar a DLL do firebird: ") + error.what());
    RegistrarLog(launcher.log, "A instalação poderá dar erro");
  }
}

// 3.
void PointPdvAtServer(Launcher& launcher, const DadosAssistente& dados) {
  RegistrarLog(launcher.log, "Apontando PDV para o servidor...");
  try {
    launcher.fbconn.Close();
    launcher.fbconn.SwitchProfile(PdvPointingProfile(launcher.deployment));
    LocalQuery query(launcher.fbconn);
    query.SetSql(kUpdatePdvServerHost);
    query.SetParam("host", dados.host);
    query.ExecSql();
    launcher.fbconn.Commit();
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao apontar PDV: ") + error.what());
    RegistrarLog(launcher.log, kGoesOn);
  }
}

// 4. The line is appended even when an earlier one names a server.
void PointBackOfficeAtServer(Launcher& launcher, const DadosAssistente& dados) {
  RegistrarLog(launcher.log, "Apontando Retaguarda para o servidor...");
  try {
    platform::TextLines settings = platform::ReadTextFile(kBackOfficeSettings);
    settings.lines.push_back(kBackOfficeServerCode + dados.host);
    platform::WriteTextFile(kBackOfficeSettings, settings);
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao apontar Retaguarda: ") + error.what());
    RegistrarLog(launcher.log, kGoesOn);
  }
}

// 5.
void WriteCompanyRecord(Launcher& launcher, const DadosAssistente& dados) {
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
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, std::string("Erro ao Configurar Servidor: ") + error.what());
    RegistrarLog(launcher.log, kGoesOn);
  }
}

}  // namespace

void ConfigurarSistema(Launcher& launcher, const DadosAssistente& dados) {
  const int type = launcher.state.installType;
  RegistrarLog(launcher.log, "Iniciando configuração do sistema...");
  RegistrarLog(launcher.log, "Copiando DLL Firebird...");
  CopyClientLibrary(launcher);
  if (PointsPdv(type)) PointPdvAtServer(launcher, dados);
  if (PointsBackOffice(type)) PointBackOfficeAtServer(launcher, dados);
  if (HoldsServer(type)) WriteCompanyRecord(launcher, dados);

  // 6. The library beside the program was only for this configuration.
  launcher.fbconn.Close();
  try {
    platform::RemoveFile(launcher.ProgramFolder() + kClientLibrary);
  } catch (const std::exception&) {
  }
}

}  // namespace rz
