// Whole installations on scratch drives: the release files from the tests' release server, signed
// by the vendor's tool with the tests' key, the database archives unpacked by the real 7-Zip, the
// databases configured on the services' Firebird server (reached as "localhost" on its own port),
// the installer a recording program.
#include "install/installation_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "core/layout.h"
#include "core/settings_file.h"
#include "data/local_database.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "services_launcher.h"
#include "support/recorded_call.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_paths.h"
#include "test_server.h"
#include "test_services.h"

namespace rz {
namespace {

namespace fs = std::filesystem;

// Relative to the install root. The same text serves as a listing entry, as the tail of the path
// where the recorded call is read, and as the end of the log line about the dependency.
const std::string kInstaller = "Dependencias\\FirebirdSetup.exe";
// What the served listing names and what must exist under the install root after a complete
// installation. It copies kInstaller, so it has to stay below it: constants of one source file are
// initialised from top to bottom.
const std::vector<std::string> kListing = {
    "rizuviva_downloader.exe", "PDV\\rizuviva.exe",     "SERVER\\norvamanager.exe",
    "SERVER\\Varnex.exe",      "SERVER\\fbclient.dll",  "SERVER\\ini\\com.ini",
    "PDV\\BD\\BANCO.zip",      "SERVER\\BD\\BANCO.zip", kInstaller,
};

// The std::filesystem calls need a host path, so they go through here, while test::WriteBytes and
// platform::RemoveFile are given test::ServedPath directly.
fs::path Served(const std::string& relative) {
  return platform::posix::HostPath(test::ServedPath(relative));
}

// A copy of the services' template database with the rows the configuration updates.
void DatabaseInto(const fs::path& archive, const std::string& name, const std::string& row) {
  test::ScratchDrive work;
  const std::string database = work.Folder() + name;
  platform::CopyFileTo(
      platform::posix::WindowsPathOf(test::Service("RIZUVIVA_TEST_FIREBIRD_TEMPLATE")), database,
      false);
  {
    // The inner block closes the connection before the file is packed, so the archive holds the
    // committed row and no attachment still has the database open. The empty host asks for a local
    // attachment.
    LocalConnection connection(
        LocalProfile{"", database, test::Service("RIZUVIVA_TEST_FIREBIRD_USER"),
                     Secret(test::Service("RIZUVIVA_TEST_FIREBIRD_PASSWORD"))});
    connection.ExecuteScriptStatement(row);
    connection.Commit();
  }
  fs::create_directories(archive.parent_path());
  // The "a" command of 7-Zip adds to an archive that already exists. Removing it first makes a
  // repeated setup start from nothing.
  fs::remove(archive);
  // The shell changes into the work folder first so that the archive stores the bare name, such as
  // "basenovo.FDB", and not the scratch folder's path.
  const std::string pack = "cd '" + platform::posix::HostPath(work.Folder()) +
                           "' && 7zz a -tzip '" + archive.string() + "' '" + name + "' >/dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);
}

class InstallationTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::ServiceValue("RIZUVIVA_TEST_FIREBIRD_PORT")) return;
    // The release: the same files for every install type.
    const fs::path recorder = fs::path(RZ_TEST_BINARY_DIR) / "rz_record_call.exe";
    for (const char* program :
         {"rizuviva_downloader.exe", "PDV/rizuviva.exe", "SERVER/norvamanager.exe",
          "SERVER/Varnex.exe", "Dependencias/FirebirdSetup.exe", "Ferramentas/SincroBase.exe"}) {
      const fs::path target =
          Served(std::string(program).find("Ferramentas") == 0 ? program
                                                               : std::string("Estavel/") + program);
      fs::create_directories(target.parent_path());
      fs::copy_file(recorder, target, fs::copy_options::overwrite_existing);
    }
    fs::copy_file(RZ_TEST_FIXTURES_DIR "/7z-posix.sh", Served("Ferramentas/7z.exe"),
                  fs::copy_options::overwrite_existing);
    test::WriteBytes(test::ServedPath("Ferramentas/7z.dll"), "7-Zip");
    test::WriteBytes(test::ServedPath("Estavel/SERVER/fbclient.dll"), "cliente firebird");
    test::WriteBytes(test::ServedPath("Estavel/SERVER/ini/com.ini"),
                     "[CONFIG]\r\n999-001 LOJA\r\n");
    DatabaseInto(Served("Estavel/PDV/BD/BANCO.zip"), "datpdvnovo.FDB",
                 "insert into parametros (id, banco_host) values (1, 'antigo')");
    DatabaseInto(Served("Estavel/SERVER/BD/BANCO.zip"), "basenovo.FDB",
                 "insert into c000004 (codigo, cnpj) values (1, 'antigo')");
    std::string listing;
    for (const std::string& entry : kListing) listing += entry + "\r\n";
    for (int type = 0; type <= 5; ++type)
      test::WriteBytes(test::ServedPath(ListingName(type)), listing);
    const std::string sign =
        "'" RZ_RELEASE_TOOL "' sign --key '" RZ_TEST_SIGNING_DIR
        "/test-key.pem' --version 1.0 '" RZ_TEST_HTTP_FILES "' Estavel Ferramentas >/dev/null";
    ASSERT_EQ(std::system(sign.c_str()), 0);
  }

  // The release server's other tests expect its plain answers for these paths.
  static void TearDownTestSuite() {
    // Both removals accept paths that do not exist, which matters when the setup returned early
    // for want of the service.
    for (const char* folder : {"Estavel", "Ferramentas"}) fs::remove_all(Served(folder));
    for (int type = 0; type <= 5; ++type) fs::remove(Served(ListingName(type)));
  }

  // Besides the framework's call, the tests that loop over cases call this once more for each
  // case. emplace destroys the previous drive before it makes the next one.
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_FIREBIRD_PORT");
    drive_.emplace();
    desktop_ = platform::posix::HostPath(drive_->Folder() + "Desktop");
    fs::create_directories(desktop_);
    // Sends the desktop to a folder on the scratch drive, where Shortcuts() looks. It must be set
    // before the installation runs, and TearDown takes it out of the process environment again.
    setenv("XDG_DESKTOP_DIR", desktop_.c_str(), 1);
    // The installation puts the Firebird client library into this folder, which a new scratch
    // drive is given here.
    platform::MakeDirectories("C:\\Windows\\System32\\");
  }
  void TearDown() override { unsetenv("XDG_DESKTOP_DIR"); }

  // An installation of the type with the wizard's values; true when it carried on as a start.
  bool Install(int type, const std::string& host = "SERVIDOR") {
    DeploymentSettings deployment = test::ServicesDeployment();
    deployment.releaseBaseUrl = std::string(RZ_TEST_HTTP_URL) + "/";
    // The installation configures its databases through "localhost", so it has to be told the port
    // of the services' server.
    deployment.localDbPort = test::Service("RIZUVIVA_TEST_FIREBIRD_PORT");
    launcher_ = std::make_unique<Launcher>(drive_->Folder() + "Rizuviva_launcher.exe",
                                           std::vector<std::string>{}, deployment,
                                           platform::RegionalFormats{",", "/", ":"});
    launcher_->state.installType = type;
    Tfrmprincipal& frm = launcher_->frm;
    frm.SetText(Entry::ed_host, host);
    frm.SetText(Entry::ed_razaosocial, "Padaria Estrela do Norte Ltda");
    frm.SetText(Entry::ed_cpfcnpj, "12.345.678/0001-90");
    frm.SetText(Entry::ed_logradouro, "Rua da Conceição");
    frm.SetText(Entry::ed_numero, "123");
    // Typed with its hyphen on purpose: the company record is expected to hold "01234567", whereas
    // the CNPJ keeps its punctuation.
    frm.SetText(Entry::ed_cep, "01234-567");
    bool continued = false;
    IniciaInstalacao(*launcher_, [&continued] { continued = true; });
    // The callback holds a reference to a local variable, so the worker must have ended before
    // that variable is read and goes out of scope.
    launcher_->installWorker.Join();
    return continued;
  }

  std::vector<std::string> Log() const { return test::LoggedMessages(*launcher_); }
  // Compares whole messages. A test that knows only how a line begins has to count prefixes
  // itself.
  bool Logged(const std::string& message) const {
    const auto log = Log();
    return std::find(log.begin(), log.end(), message) != log.end();
  }
  // The names come in a fixed order, each with a semicolon, so one string comparison covers both
  // presence and absence: both files give "NorvaManager;Rizuviva PDV;", none gives an empty
  // string.
  std::string Shortcuts() const {
    std::string names;
    for (const char* name : {"NorvaManager", "Rizuviva PDV"}) {
      if (fs::exists(fs::path(desktop_) / (std::string(name) + ".desktop")))
        names += name + std::string(";");
    }
    return names;
  }
  // Read through the server, which may still hold the file that the installation configured.
  static std::string Value(const std::string& database, const std::string& sql) {
    LocalConnection connection(
        LocalProfile{"127.0.0.1/" + test::Service("RIZUVIVA_TEST_FIREBIRD_PORT"), database,
                     test::Service("RIZUVIVA_TEST_FIREBIRD_USER"),
                     Secret(test::Service("RIZUVIVA_TEST_FIREBIRD_PASSWORD"))});
    LocalQuery query(connection);
    query.SetSql(sql);
    query.Open();
    return query.FieldAsString(0);
  }

  std::optional<test::ScratchDrive> drive_;
  std::string desktop_;
  // Declared after the drive, so at the end of a test it is destroyed first, while the drive's
  // files are still there.
  std::unique_ptr<Launcher> launcher_;
};

TEST_F(InstallationTest, EveryTypeInstallsConfiguresAndCarriesOn) {
  // The flags say which data must have changed: pdvPointed the host in the PDV's database,
  // backOfficePointed the extra line in com.ini, companyRecord the row in the server database.
  // Type 3 points both and leaves the company row alone; type 4 does the reverse.
  const struct {
    int type;
    const char* shortcuts;
    bool pdvPointed;
    bool backOfficePointed;
    bool companyRecord;
  } cases[] = {
      {0, "Rizuviva PDV;", false, false, true},
      {1, "Rizuviva PDV;", false, true, false},
      {2, "NorvaManager;", true, false, false},
      {3, "NorvaManager;Rizuviva PDV;", true, true, false},
      {4, "NorvaManager;Rizuviva PDV;", false, false, true},
      {5, "NorvaManager;Rizuviva PDV;", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("install type " + std::to_string(c.type));
    drive_.emplace();
    // Gives each type an empty drive. Otherwise the files left by type 0 would satisfy the
    // existence checks of type 1 even if nothing had been downloaded.
    SetUp();
    ASSERT_TRUE(Install(c.type)) << testing::PrintToString(Log());
    EXPECT_EQ(Log().back(), "Instalação concluída") << testing::PrintToString(Log());
    for (const std::string& entry : kListing) {
      EXPECT_TRUE(platform::FileExists(kInstallRoot + entry)) << entry;
    }

    // The installer, shown and waited for, with its switches.
    const auto installer = test::ReadRecordedCall(kInstallRoot + kInstaller);
    ASSERT_TRUE(installer.has_value());
    // The whole vector is compared, so a switch that is added, dropped or moved fails the test.
    // The components form a single argument.
    EXPECT_EQ(installer->arguments,
              (std::vector<std::string>{
                  "/NOCLOSEAPPLICATIONS", "/VERYSILENT", "/NORESTART", "/s",
                  "/COMPONENTS=ServerComponent\\SuperServerComponent,ServerComponent,"
                  "DevAdminComponent,ClientComponent",
                  "/COPYFBCLIENT", "/FORCE"}));
    EXPECT_TRUE(Logged("Instalando dependência " + kInstaller));

    EXPECT_EQ(Shortcuts(), c.shortcuts);
    const std::string pdvHost =
        Value(kPdvDatabasePath, "select banco_host from parametros where id = 1");
    EXPECT_EQ(pdvHost, c.pdvPointed ? "SERVIDOR" : "antigo");
    EXPECT_EQ(test::ReadBytes(kInstallRoot + "SERVER\\ini\\com.ini"),
              c.backOfficePointed ? "[CONFIG]\r\n999-001 LOJA\r\n999-002 SERVIDOR\r\n"
                                  : "[CONFIG]\r\n999-001 LOJA\r\n");
    // In SQL a null operand makes the whole concatenation null, and the seeded row has neither cep
    // nor endereco. With coalesce an untouched row reads "antigo||".
    EXPECT_EQ(Value(kServerDatabasePath,
                    "select cnpj || '|' || coalesce(cep, '') || '|' || coalesce(endereco, '') from "
                    "c000004"),
              c.companyRecord ? "12.345.678/0001-90|01234567|Rua da Conceição" : "antigo||");

    // The client library went to the system folder; the copy beside the program is gone again.
    EXPECT_EQ(test::ReadBytes("C:\\Windows\\System32\\fbclient.dll"), "cliente firebird");
    EXPECT_FALSE(platform::FileExists(drive_->Folder() + "fbclient.dll"));

    const SettingsFile settings(kSettingsFilePath, {",", "/", ":"});
    // The default of -1 is no install type, so a missing key cannot pass for type 0.
    EXPECT_EQ(settings.ReadInteger(kConfigSection, kKeyInstallType, -1), c.type);
    EXPECT_EQ(settings.ReadString(kConfigSection, kKeyRelease, ""), "Estavel");
  }
}

// Without the PDV's database and the back office's settings file, both configuration steps of a
// PDV + RET installation fail with their pair of lines, and the installation still ends: not as
// complete, but with what is pending kept for a later visit.
TEST_F(InstallationTest, AStepThatFailsIsLoggedAndTheInstallationGoesOn) {
  // With a single program in the listing, neither BANCO.zip nor com.ini arrives, and both pointing
  // steps of type 3 find nothing to work on.
  test::WriteBytes(test::ServedPath(ListingName(3)), "PDV\\rizuviva.exe\r\n");
  EXPECT_TRUE(Install(3));
  const auto log = Log();
  // Counts the messages that begin with the prefix: rfind with position 0 can match only at the
  // start. The rest of an error line is the system's own text, which the test does not fix.
  const auto starting = [&log](const std::string& prefix) {
    return std::count_if(log.begin(), log.end(),
                         [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
  };
  EXPECT_EQ(starting("Erro ao apontar PDV: "), 1);
  EXPECT_EQ(starting("Erro ao apontar Retaguarda: "), 1);
  EXPECT_EQ(starting("A instalação continuará normalmente"), 2);
  EXPECT_EQ(log.back(),
            "Instalação terminada com configuração pendente (apontamento do PDV, apontamento da "
            "Retaguarda): será aplicada quando o servidor do banco responder");
  EXPECT_TRUE(platform::FileExists(kInstallRoot + "configuracao_pendente.txt"));
  // Puts back the full listing for type 3, which the other tests of the suite rely on.
  SetUpTestSuite();
}

// The two failure endings after the install type: the install root's top files are purged, the
// log is carried beside the program, the launcher does not carry on.
TEST_F(InstallationTest, FailuresPurgeTheInstallRootAndKeepTheLog) {
  const struct {
    const char* name;
    std::string listing;  // empty: the server has none
    const char* last;
  } cases[] = {
      {"no listing", "", "Não foi possível baixar listagem de arquivos para a instalação."},
      {"a file that cannot be fetched", "PDV\\rizuviva.exe\r\nPDV\\status\\404\\x.exe\r\n",
       "Ocorreu um erro no download dos arquivos, abortando."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drive_.emplace();
    SetUp();
    // An empty listing stands for a file that the server does not have, so the served one is
    // deleted, not emptied.
    if (c.listing.empty()) {
      platform::RemoveFile(test::ServedPath(ListingName(2)));
    } else {
      test::WriteBytes(test::ServedPath(ListingName(2)), c.listing);
    }
    EXPECT_FALSE(Install(2));
    // The log must be gone from the install root and readable beside the program, which shows that
    // it was moved before or during the purge and not lost with it.
    EXPECT_FALSE(platform::FileExists(kInstallRoot + kLogFileName));
    EXPECT_FALSE(platform::FileExists(kInstallRoot + ListingName(2)));
    const auto log = test::LogMessagesIn(drive_->Folder() + kLogFileName);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), c.last);
    // The first message is there as well as the last, so the log that was carried over is the
    // whole one and not one begun after the failure.
    EXPECT_NE(std::find(log.begin(), log.end(), "Iniciando instalação..."), log.end());
  }
  // Both cases tampered with the listing for type 2. Building the release again restores it.
  SetUpTestSuite();
}

}  // namespace
}  // namespace rz
