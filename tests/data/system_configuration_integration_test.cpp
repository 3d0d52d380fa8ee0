// The configuration after an installation of every type, on the databases and files as an
// installation leaves them on a scratch drive C: the installed client library where the
// connection finds it, the point of sale and the back office pointed at the shop's server, the
// company record, each database read back through the services' Firebird server. The same cases
// run on Linux and under Wine with the Windows client.
#include "install/system_configuration.h"

#include <gtest/gtest.h>

#include "core/layout.h"
#include "data/local_database.h"
#include "platform/files.h"
#include "services_launcher.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_paths.h"
#include "test_services.h"

namespace rz {
namespace {

const std::string kInstalledClient = kInstallRoot + "SERVER\\fbclient.dll";
const std::string kBackOfficeSettings = kInstallRoot + "SERVER\\ini\\com.ini";
const std::string kSystemFolders[] = {"C:\\Windows\\System32\\", "C:\\Windows\\SysWOW64\\"};

// The client library that the server installation brings: on Windows the real one, which the
// connection loads from the system folder once it is copied there.
std::string InstalledClientBytes() {
#ifdef _WIN32
  return test::ReadBytes(test::OnDriveZ(RZ_FIREBIRD_CLIENT_DLL));
#else
  return "the Firebird client of the server installation";
#endif
}

LocalProfile ThroughServer(const std::string& database) {
  return {test::Service("RIZUVIVA_TEST_FIREBIRD_HOST") + "/" +
              test::Service("RIZUVIVA_TEST_FIREBIRD_PORT"),
          database, test::Service("RIZUVIVA_TEST_FIREBIRD_USER"),
          Secret(test::Service("RIZUVIVA_TEST_FIREBIRD_PASSWORD"))};
}

void RunOn(const std::string& database, const std::string& statement) {
  LocalConnection connection(ThroughServer(database));
  connection.ExecuteScriptStatement(statement);
  connection.Commit();
}

std::string Value(const std::string& database, const std::string& sql) {
  LocalConnection connection(ThroughServer(database));
  LocalQuery query(connection);
  query.SetSql(sql);
  query.Open();
  return query.FieldAsString(0);
}

void RemoveSystemCopies() {
  for (const std::string& folder : kSystemFolders) {
    if (platform::FileExists(folder + "fbclient.dll"))
      platform::RemoveFile(folder + "fbclient.dll");
  }
}

class SystemConfigurationTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_FIREBIRD_PORT");
    RemoveSystemCopies();
  }
  // The Wine prefix's system folders are the real ones: nothing of a test stays there.
  void TearDown() override {
    if (test::ServiceValue("RIZUVIVA_TEST_FIREBIRD_PORT")) RemoveSystemCopies();
  }

  // A machine as the installation's files left it, configured as the type.
  std::vector<std::string> Configure(int type) {
    drive_.emplace();
    drive_->CreateInstallRoot();
    for (const std::string& folder : kSystemFolders) platform::MakeDirectories(folder);
    test::CopyTemplateDatabase(test::kInstalledPdvDatabase);
    test::CopyTemplateDatabase(test::kInstalledServerDatabase);
    RunOn(kPdvDatabasePath, "insert into parametros (id, banco_host) values (1, 'antigo')");
    RunOn(kServerDatabasePath, "insert into c000004 (codigo, cnpj) values (1, 'antigo')");
    test::WriteBytes(kBackOfficeSettings, "[CONFIG]\r\n999-001 LOJA\r\n");
    test::WriteBytes(kInstalledClient, InstalledClientBytes());
    // The release vouches for the library that every process of the machine will load.
    test::Vouch(kInstalledClient);

    DeploymentSettings deployment = test::ServicesDeployment();
    deployment.localDbPort = test::Service("RIZUVIVA_TEST_FIREBIRD_PORT");
    deployment.releasePublicKey = test::ReleasePublicKey();
    launcher_ = std::make_unique<Launcher>(drive_->Folder() + "Rizuviva_launcher.exe",
                                           std::vector<std::string>{}, deployment,
                                           platform::RegionalFormats{",", "/", ":"});
    launcher_->state.installType = type;
    DadosAssistente dados;
    dados.host = "SERVIDOR";
    dados.razaosocial = "Padaria Estrela do Norte Ltda";
    dados.cpfcnpj = "12.345.678/0001-90";
    dados.logradouro = "Rua da Conceição";
    dados.numero = "123";
    dados.cep = "01234-567";
    ConfigurarSistema(*launcher_, dados);
    return test::LoggedMessages(*launcher_);
  }

  std::optional<test::ScratchDrive> drive_;
  std::unique_ptr<Launcher> launcher_;
};

TEST_F(SystemConfigurationTest, EveryTypePointsItsProgramsAndWritesTheCompanyRecord) {
  const struct {
    int type;
    bool pdvPointed;
    bool backOfficePointed;
    bool companyRecord;
  } cases[] = {
      {0, false, false, true}, {1, false, true, false}, {2, true, false, false},
      {3, true, true, false},  {4, false, false, true}, {5, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("install type " + std::to_string(c.type));
    const std::vector<std::string> log = Configure(c.type);
    EXPECT_EQ(log.front(), "Iniciando configuração do sistema...");
    for (const std::string& line : log) {
      EXPECT_EQ(line.find("Erro"), std::string::npos) << testing::PrintToString(log);
    }
    EXPECT_FALSE(launcher_->fbconn.Connected());

    EXPECT_EQ(Value(kPdvDatabasePath, "select banco_host from parametros where id = 1"),
              c.pdvPointed ? "SERVIDOR" : "antigo");
    EXPECT_EQ(test::ReadBytes(kBackOfficeSettings),
              c.backOfficePointed ? "[CONFIG]\r\n999-001 LOJA\r\n999-002 SERVIDOR\r\n"
                                  : "[CONFIG]\r\n999-001 LOJA\r\n");
    EXPECT_EQ(Value(kServerDatabasePath,
                    "select cnpj || '|' || coalesce(filial, '') || '|' || coalesce(cep, '') || "
                    "'|' || coalesce(endereco, '') || '|' || coalesce(numero, '') || '|' || "
                    "coalesce(endereco_numero, '') from c000004"),
              c.companyRecord ? "12.345.678/0001-90|Padaria Estrela do Norte Ltda|01234567|"
                                "Rua da Conceição|123|123"
                              : "antigo|||||");

    // The installed library went into the system folders; the copy beside the program was only
    // for the configuration.
    for (const std::string& folder : kSystemFolders) {
      EXPECT_EQ(test::ReadBytes(folder + "fbclient.dll"), InstalledClientBytes()) << folder;
    }
    EXPECT_FALSE(platform::FileExists(drive_->Folder() + "fbclient.dll"));
    RemoveSystemCopies();
  }
}

}  // namespace
}  // namespace rz
