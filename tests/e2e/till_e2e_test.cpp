// Whole lives of a till: the real launcher program on a scratch drive C against the sample
// release (tools/sample-release.py) served on loopback, the release database in MariaDB and the
// shop's Firebird server, with the suite's sample downloader doing its job between the starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/layout.h"
#include "core/settings_file.h"
#include "cutting_relay.h"
#include "data/local_database.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "program_start.h"
#include "release_rows.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/skip.h"
#include "support/test_launcher.h"
#include "system/windows_integration.h"
#include "test_paths.h"

namespace rz {
namespace {

namespace fs = std::filesystem;

const platform::RegionalFormats kBrazil{",", "/", ":"};
const fs::path kRelease = RZ_SAMPLE_RELEASE;
const fs::path kServed = RZ_SAMPLE_SERVED;
const std::string kServer = RZ_SAMPLE_URL;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Till : public testing::Test {
 protected:
  void SetUp() override {
    if (Environment("RIZUVIVA_TEST_FIREBIRD_PORT").empty()) {
      RZ_SKIP() << "no test services: run through tools/test.sh (tools/services.sh)";
    }
    drive_.emplace();
    const std::pair<const char*, std::string> deployment[] = {
        {"RIZUVIVA_RELEASE_BASE_URL", kServer + "/"},
        {"RIZUVIVA_CNPJ_LOOKUP_URL", kServer},
        {"RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:" + Environment("RIZUVIVA_TEST_MARIADB_PORT")},
        {"RIZUVIVA_RELEASE_DB_NAME", Environment("RIZUVIVA_TEST_MARIADB_DATABASE")},
        {"RIZUVIVA_RELEASE_DB_USER", Environment("RIZUVIVA_TEST_MARIADB_USER")},
        {"RIZUVIVA_RELEASE_DB_PASSWORD", Environment("RIZUVIVA_TEST_MARIADB_PASSWORD")},
        {"RIZUVIVA_LOCAL_DB_USER", Environment("RIZUVIVA_TEST_FIREBIRD_USER")},
        {"RIZUVIVA_LOCAL_DB_PASSWORD", Environment("RIZUVIVA_TEST_FIREBIRD_PASSWORD")},
        {"RIZUVIVA_LOCAL_DB_PORT", Environment("RIZUVIVA_TEST_FIREBIRD_PORT")},
        {"RIZUVIVA_WELCOME_PAUSE_MS", "0"},
        {"RIZUVIVA_RELEASE_PUBLIC_KEY", test::ReleasePublicKey()},
    };
    for (const auto& [name, value] : deployment) {
      setenv(name, value.c_str(), 1);
      set_.push_back(name);
    }
    desktop_ = platform::posix::HostPath(drive_->Folder() + "Desktop");
    fs::create_directories(desktop_);
    setenv("XDG_DESKTOP_DIR", desktop_.c_str(), 1);
    set_.push_back("XDG_DESKTOP_DIR");
    platform::CreateMachineRegistryKey(kRunKey);
    platform::CreateMachineRegistryKey(kSystemPoliciesKey);
    platform::MakeDirectories("C:\\Windows\\System32\\");
    Publish("2.4");
    ReleaseSql("delete from versoes");
    ReleaseSql("delete from versoes_clientes");
  }

  void TearDown() override {
    for (const char* name : set_) unsetenv(name);
  }

  // The release server serves this version of the sample release from now on.
  static void Publish(const std::string& version) {
    fs::remove(kServed);
    fs::create_directory_symlink(kRelease / version, kServed);
  }

  static void ReleaseSql(const std::string& sql) { test::RunReleaseSql({sql}); }

  // The version row of the stable channel; columns: cancelado, data_release, quantidade_dia.
  static void VersionRow(const std::string& version, const std::string& columns) {
    ReleaseSql(
        "insert into versoes (programa, versao, cancelado, data_release, quantidade_dia) "
        "values (0, " +
        version + ", " + columns + ")");
  }

  static int Start(const std::string& program, const std::string& arguments = "") {
    return test::StartAndWait(program, arguments);
  }

  // A machine installed with version 2.4 of type Tudo by the launcher itself, from a Downloads
  // folder with an answer file; its first visits are over.
  void InstallTudo() {
    const std::string downloads = drive_->Folder() + "Users\\loja\\Downloads\\";
    platform::MakeDirectories(downloads);
    platform::CopyFileTo(platform::posix::WindowsPathOf(RZ_LAUNCHER_BINARY),
                         downloads + kLauncherFileName, false);
    test::WriteBytes(downloads + "rizuviva_respostas.ini",
                     "[instalacao]\r\ntipo=Tudo\r\ncnpj=12345678000190\r\n");
    VersionRow("2.4", "false, NULL, 0");
    EXPECT_EQ(Start(downloads + kLauncherFileName), 0);
    EXPECT_TRUE(test::Eventually([] { return Starts(kManagementProgram) == 2; }));
  }

  static std::vector<std::string> Log() { return test::LogMessagesIn(kInstallRoot + kLogFileName); }
  static bool Logged(const std::string& message) {
    const auto log = Log();
    return std::find(log.begin(), log.end(), message) != log.end();
  }
  static size_t Starts(const char* program) {
    return test::RecordedStarts(kInstallRoot + program).size();
  }
  // The suite's programs are started, not waited for: their records come a moment later.
  static bool StartedTimes(const char* program, size_t times) {
    return test::Eventually([&] { return Starts(program) == times; });
  }
  static std::string Content(const std::string& path) {
    return platform::FileExists(path) ? test::ReadBytes(path) : "(none)";
  }

  std::optional<test::ScratchDrive> drive_;
  std::string desktop_;
  std::vector<const char*> set_;
};

// The first start from a download folder installs type "Tudo" unattended, moves the launcher into
// the install root, restarts it with "-cup" and starts the suite's programs.
TEST_F(Till, AFirstStartInstallsAndCarriesOn) {
  InstallTudo();
  const auto log = Log();
  for (const char* step : {"Instalação concluída", "Atalhos Criados", "Bem vindo!"}) {
    EXPECT_TRUE(Logged(step)) << step << "\n" << testing::PrintToString(log);
  }
  const SettingsFile settings(kSettingsFilePath, kBrazil);
  EXPECT_EQ(settings.ReadInteger(kConfigSection, kKeyInstallType, -1), 5);
  EXPECT_EQ(Content(kInstallRoot + "PDV\\versao.txt"), "2.4\r\n");
  EXPECT_TRUE(fs::exists(fs::path(desktop_) / "NorvaManager.desktop"));
  EXPECT_EQ(platform::MachineRegistryKey::Open(kRunKey)->ReadText("Rizuviva Launcher"),
            kInstallRoot + kLauncherFileName);
  // Types 4 and 5 start the management program twice.
  EXPECT_TRUE(StartedTimes(kDownloaderProgram, 1u));
  EXPECT_TRUE(StartedTimes(kManagementProgram, 2u));
  EXPECT_TRUE(StartedTimes(kPointOfSaleProgram, 1u));
  EXPECT_TRUE(StartedTimes(kServerProgram, 1u));
}

// The road of one start: 2.5 prepared by the downloader while 2.4 is installed, a daily quota of
// 20 with 7 machines registered today.
TEST_F(Till, APreparedVersionGoesThroughTheGateAndIsCommitted) {
  InstallTudo();
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  Publish("2.5");
  VersionRow("2.5", "false, NOW(), 20");
  for (int i = 0; i < 7; ++i) {
    ReleaseSql(
        "insert into versoes_clientes (pc_id, prog_id, versao, data) values ('LOJA', 0, 2.5, "
        "NOW())");
  }
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), 2.5);

  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  const auto log = Log();
  const std::vector<std::string> road = {
      "Versão nova do launcher encontrada, atualizando para v2,5.",
      "Reiniciando...",
      "Prosseguindo atualização...",
      "Verificando limite de clientes.",
      "Registrado, agora irei continuar a atualização...",
      "Verificando arquivos do Sistema...",
      "Comparando bancos...3.",
      "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.fsql",
      "Bem vindo!"};
  auto at = log.begin();
  for (const std::string& step : road) {
    at = std::find(at, log.end(), step);
    EXPECT_NE(at, log.end()) << step << "\n" << testing::PrintToString(log);
  }
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5);
  EXPECT_EQ(Content(kInstallRoot + "PDV\\versao.txt"), "2.5\r\n");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,4\\PDV\\versao.txt"), "2.4\r\n");
  EXPECT_EQ(platform::ListFiles(kUpdateFolder), std::vector<std::string>{});
  LocalConnection database(LocalProfile{"", kServerDatabasePath,
                                        Environment("RIZUVIVA_LOCAL_DB_USER"),
                                        Secret(Environment("RIZUVIVA_LOCAL_DB_PASSWORD"))});
  LocalQuery query(database);
  query.SetSql("select formapgto from c000014 where codigo = 'v25'");
  query.Open();
  EXPECT_EQ(query.FieldAsString(0), "migracao 2.5");
}

// A gate that refuses leaves the prepared version waiting; the suite's programs start all the
// same.
TEST_F(Till, AGateThatRefusesStillStartsTheProgramsAndKeepsTheVersion) {
  InstallTudo();
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  Publish("2.5");
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  const struct {
    const char* name;
    const char* row;
    const char* message;
  } cases[] = {
      {"a newer version", "2.6, false, NULL, 0",
       "Launcher irá aguardar que o Downloader faça o seu trabalho."},
      {"cancelled", "2.5, true, NULL, 0", "Atualização foi cancelada pelo servidor"},
      {"scheduled", "2.5, false, DATE_ADD(NOW(), INTERVAL 1 DAY), 0", nullptr},
      {"quota full", "2.5, false, NULL, -1",
       "Quantidade de atualizações por dia atingida, aguardando minha vez."},
  };
  for (const auto& c : cases) {
    ReleaseSql("delete from versoes");
    ReleaseSql(std::string("insert into versoes (programa, versao, cancelado, data_release, "
                           "quantidade_dia) values (0, ") +
               c.row + ")");
    const size_t before = Starts(kManagementProgram);
    EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0) << c.name;
    const auto log = Log();
    if (c.message != nullptr) {
      EXPECT_TRUE(Logged(c.message)) << c.name;
    }
    EXPECT_EQ(log.back(), "Bem vindo!") << c.name;
    EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.4) << c.name;
    EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), 2.5) << c.name;
    EXPECT_TRUE(StartedTimes(kManagementProgram, before + 2)) << c.name;
  }
  const auto log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& m) {
    return m.rfind("Essa atualização foi agendada para ", 0) == 0;
  }));
}

// A file of the prepared version that is missing from the Update folder: every file goes back,
// the prepared version is taken back, nothing is committed.
TEST_F(Till, AReplacementThatFailsRevertsAndCancels) {
  InstallTudo();
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  Publish("2.5");
  VersionRow("2.5", "false, NULL, 0");
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  platform::RemoveFile(kUpdateFolder + "SERVER\\Varnex.exe");
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(Logged("Revertendo arquivo PDV\\versao.txt..."));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\versao.txt"), "2.4\r\n");
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.4);
  // The cancel took the version back (and emptied the Update folder); the downloader, started at
  // the end of the visit, has prepared it again since.
  EXPECT_EQ(Content(kInstallRoot + "log_downloader.txt").find("preparada") !=
                Content(kInstallRoot + "log_downloader.txt").rfind("preparada"),
            true);
  EXPECT_FALSE(Logged("Comparando bancos...1."));
  EXPECT_EQ(Log().back(), "Bem vindo!");
}

// A store-module machine: the gate lets the module's version in, the module's listing is walked,
// its script runs, the store's settings are applied once (inside the module's update, not again
// after the commit), and the store module's programs start.
TEST_F(Till, AStoreModuleMachineAppliesTheStoreSettingsOnce) {
  InstallTudo();
  platform::CopyFileTo(
      platform::posix::WindowsPathOf(
          (kRelease / "2.4" / "Ruvelina" / "PDV" / "rizuviva_module.exe").string()),
      kInstallRoot + kStoreModuleProgram, true);
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  Publish("2.5");
  // The store module's releases have a program code of their own.
  ReleaseSql(
      "insert into versoes (programa, versao, cancelado, data_release, quantidade_dia) values "
      "(2, 2.5, false, NULL, 0)");
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  const size_t sync = Starts(kSyncProgram);

  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "Procurando por modificações especiais Ruvelina..."),
            1)
      << testing::PrintToString(log);
  EXPECT_TRUE(Logged("Verificando arquivos do Ruvelina..."));
  EXPECT_TRUE(Logged("Executando Linhas do Script: C:\\Dezodivurov\\PDV\\SQL RUVELINA.fsql"));
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5);
  EXPECT_EQ(Content(kInstallRoot + "PDV\\rizuviva_module\\versao.txt"), "2.5\r\n");
  EXPECT_TRUE(StartedTimes(kSyncProgram, sync + 1));
}

// Without the release database: the programs of the type, or the store module's.
TEST_F(Till, OfflineVisits) {
  InstallTudo();
  setenv("RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:9", 1);
  const size_t managed = Starts(kManagementProgram);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_EQ(Log().back(), "Sem conexão. Bem vindo!");
  EXPECT_TRUE(StartedTimes(kManagementProgram, managed + 2));

  // The store module's folder is enough offline: its programs start, not the type's.
  platform::MakeDirectories(kInstallRoot + kStoreModuleFolder);
  const size_t sync = Starts(kSyncProgram);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(StartedTimes(kSyncProgram, sync + 1));
  EXPECT_TRUE(StartedTimes(kManagementProgram, managed + 2));
}

// A till is never stranded by what it is called or by what it lacks.

// The kept manifest of the installed version vouches for what is installed whatever the channel
// is called today: a till whose settings name another channel, or none, still starts its
// programs, offline too.
TEST_F(Till, AChannelCalledOtherwiseStillStartsTheInstalledPrograms) {
  InstallTudo();
  setenv("RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:9", 1);
  SettingsFile settings(kSettingsFilePath, kBrazil);
  for (const char* channel : {"Beta", "", "estavel"}) {
    settings.WriteString(kConfigSection, kKeyRelease, channel);
    const size_t managed = Starts(kManagementProgram);
    const size_t downloads = Starts(kDownloaderProgram);
    EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
    EXPECT_TRUE(StartedTimes(kManagementProgram, managed + 2)) << channel;
    EXPECT_TRUE(StartedTimes(kDownloaderProgram, downloads + 1)) << channel;
  }
  const auto log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& line) {
                            return line.rfind("Arquivo não confere com a versão publicada", 0) == 0;
                          }),
            0)
      << testing::PrintToString(log);
}

// A till installed before the launcher kept manifests (or one that lost them): a connected visit
// fetches the channel's manifest again and starts what it vouches for; a downloader that fails its
// check is fetched as published, so that the till can still reach its next version.
TEST_F(Till, AConnectedVisitFetchesWhatVouchesForTheInstalledPrograms) {
  InstallTudo();
  fs::remove_all(platform::posix::HostPath(kManifestsFolder));
  platform::AppendFileBytes(kInstallRoot + kDownloaderProgram, "!");
  const size_t managed = Starts(kManagementProgram);
  const size_t downloads = Starts(kDownloaderProgram);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(StartedTimes(kManagementProgram, managed + 2));
  EXPECT_TRUE(StartedTimes(kDownloaderProgram, downloads + 1));
  EXPECT_TRUE(Logged(std::string(kDownloaderProgram) + " restaurado como publicado."));
  EXPECT_EQ(Content(kInstallRoot + kDownloaderProgram),
            Content(platform::posix::WindowsPathOf(
                (kRelease / "2.4" / "Estavel" / kDownloaderProgram).string())));
}

// The files the update takes from the Update folder are checked before anything is replaced: a
// downloader that left no manifest there is answered by the channel's, and a file changed after
// signing (same size) is fetched as published instead of replacing a good one.
TEST_F(Till, TheUpdateFolderIsCheckedBeforeAnythingIsReplaced) {
  InstallTudo();
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  Publish("2.5");
  VersionRow("2.5", "false, NULL, 0");
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  for (const char* name : {"manifesto.txt", "manifesto.sig"}) {
    platform::RemoveFile(kUpdateFolder + name);
  }
  const std::string tampered = kUpdateFolder + kManagementProgram;
  std::string bytes = test::ReadBytes(tampered);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  test::WriteBytes(tampered, bytes);
  const size_t managed = Starts(kManagementProgram);

  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  const auto log = Log();
  const std::string refused =
      "Arquivo da atualização não confere com a versão publicada: " + tampered + " (SHA-256 difere";
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [&](const std::string& line) {
                           return line.rfind(refused, 0) == 0 &&
                                  line.find("; baixando o publicado") != std::string::npos;
                         }),
            log.end());
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5);
  EXPECT_EQ(Content(kInstallRoot + kManagementProgram),
            Content(platform::posix::WindowsPathOf(
                (kRelease / "2.5" / "Estavel" / "SERVER" / "norvamanager.exe").string())));
  EXPECT_TRUE(StartedTimes(kManagementProgram, managed + 2));
}

// An installation that does not finish: with an answer file the launcher ends (a silent installer
// does not wait for anybody), nothing of the installation stays where a later start would take it
// for an installed till, what the shop had stays, and the next start installs fully.
TEST_F(Till, AnInstallationThatDoesNotFinishLeavesNothingAndEnds) {
  const std::string downloads = drive_->Folder() + "Users\\loja\\Downloads\\";
  platform::MakeDirectories(downloads);
  test::WriteBytes(downloads + "rizuviva_respostas.ini",
                   "[instalacao]\r\ntipo=Tudo\r\ncnpj=12345678000190\r\n");
  VersionRow("2.4", "false, NULL, 0");
  ReleaseSql("delete from resultados_caixas");
  const auto besideLog = [&] { return test::LogMessagesIn(downloads + kLogFileName); };
  const std::string refused = "Não foi possível baixar listagem de arquivos para a instalação.";

  // A new machine: no install root is left at all.
  platform::CopyFileTo(platform::posix::WindowsPathOf(RZ_LAUNCHER_BINARY),
                       downloads + kLauncherFileName, false);
  setenv("RIZUVIVA_RELEASE_BASE_URL", (kServer + "/nada/").c_str(), 1);
  EXPECT_EQ(Start(downloads + kLauncherFileName), 0);  // it ends by itself
  EXPECT_FALSE(platform::DirectoryExists(kInstallRoot));
  auto log = besideLog();
  EXPECT_NE(std::find(log.begin(), log.end(), refused), log.end()) << testing::PrintToString(log);

  // A machine that holds the shop's database from before (a launcher started under another
  // name, so this is a first start): the database stays, and so does the marker that makes the
  // next start a first start.
  test::WriteBytes(kInstallRoot + "SERVER\\BD\\BASE.FDB", "dados da loja");
  const std::string copy = downloads + "Rizuviva_launcher (1).exe";
  platform::CopyFileTo(platform::posix::WindowsPathOf(RZ_LAUNCHER_BINARY), copy, false);
  EXPECT_EQ(Start(copy), 0);
  EXPECT_EQ(Content(kInstallRoot + "SERVER\\BD\\BASE.FDB"), "dados da loja");
  EXPECT_FALSE(platform::DirectoryExists(kToolsFolder));
  EXPECT_TRUE(platform::FileExists(kInstallRoot + "instalacao_incompleta.txt"));
  EXPECT_TRUE(Logged(refused));
  // Each failed installation told the vendor so, with the line that says why.
  const auto failed =
      test::ReleaseRows("select resultado, etapa, motivo from resultados_caixas order by id",
                        {"resultado", "etapa", "motivo"});
  ASSERT_EQ(failed.size(), 2u) << testing::PrintToString(failed);
  for (const std::string& row : failed) {
    EXPECT_EQ(row.rfind("instalacao_falhou|instalacao|", 0), 0u) << row;
    const std::string line = row.substr(std::string("instalacao_falhou|instalacao|").size());
    EXPECT_TRUE(Logged(line) || std::find(log.begin(), log.end(), line) != log.end()) << row;
  }

  // The launcher under its own name: a first start all the same, and this one installs.
  setenv("RIZUVIVA_RELEASE_BASE_URL", (kServer + "/").c_str(), 1);
  EXPECT_EQ(Start(downloads + kLauncherFileName), 0);
  EXPECT_TRUE(Logged("Atalhos Criados")) << testing::PrintToString(Log());
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "instalacao_incompleta.txt"));
  EXPECT_EQ(Content(kInstallRoot + "SERVER\\BD\\BASE.FDB"), "dados da loja");
  EXPECT_TRUE(StartedTimes(kManagementProgram, 2));
}

// A company record that the Firebird server could not take at the installation is kept and written
// at a later visit, once the server answers; until then the installation is not reported complete.
TEST_F(Till, ACompanyRecordWaitsForItsServer) {
  const std::string port = Environment("RIZUVIVA_LOCAL_DB_PORT");
  setenv("RIZUVIVA_LOCAL_DB_PORT", "9", 1);
  InstallTudo();
  EXPECT_FALSE(Logged("Instalação concluída"));
  EXPECT_TRUE(
      Logged("Instalação terminada com configuração pendente (registro da empresa): será "
             "aplicada quando o servidor do banco responder"))
      << testing::PrintToString(Log());
  EXPECT_TRUE(platform::FileExists(kInstallRoot + "configuracao_pendente.txt"));

  setenv("RIZUVIVA_LOCAL_DB_PORT", port.c_str(), 1);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(Logged("Configuração pendente aplicada: registro da empresa"))
      << testing::PrintToString(Log());
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "configuracao_pendente.txt"));
  LocalConnection database(LocalProfile{"localhost/" + port, kServerDatabasePath,
                                        Environment("RIZUVIVA_LOCAL_DB_USER"),
                                        Secret(Environment("RIZUVIVA_LOCAL_DB_PASSWORD"))});
  LocalQuery query(database);
  query.SetSql("select cnpj from c000004");
  query.Open();
  EXPECT_EQ(query.FieldAsString(0), "12.345.678/0001-90");
}

// An install type outside 0 to 5 finds no listing: only the downloader starts.
TEST_F(Till, AnUnknownInstallTypeUpdatesNothing) {
  InstallTudo();
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteInteger(kConfigSection, kKeyInstallType, 9);
  ReleaseSql("delete from versoes");
  VersionRow("0", "false, NULL, 0");  // the versions read 0 and 0: the gate lets it in
  const size_t downloads = Starts(kDownloaderProgram);
  const size_t managed = Starts(kManagementProgram);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName, "-cup"), 0);
  EXPECT_TRUE(Logged("Impossível baixar listagem de arquivos, abortando..."));
  EXPECT_TRUE(StartedTimes(kDownloaderProgram, downloads + 1));
  EXPECT_TRUE(StartedTimes(kManagementProgram, managed));
}

// A shop on a line that cuts every transfer after 1 MB: the installation still completes, each
// file that the line cut comes in over several transfers, and every transfer asks for the rest
// after what arrived, so that no byte of a download crosses the line twice.
TEST_F(Till, ALineThatCutsEveryTransferAfterAMegabyteStillInstallsAndSendsNoByteTwice) {
  const std::string url = kServer;
  test::CuttingRelay relay("127.0.0.1", std::stoi(url.substr(url.rfind(':') + 1)),
                           test::CuttingRelay::StreamCut{1 << 20});
  setenv("RIZUVIVA_RELEASE_BASE_URL",
         ("http://127.0.0.1:" + std::to_string(relay.Port()) + "/").c_str(), 1);
  InstallTudo();
  EXPECT_TRUE(Logged("Instalação concluída")) << testing::PrintToString(Log());
  ASSERT_TRUE(test::Eventually(
      [&] { return relay.Exchanges().size() == static_cast<size_t>(relay.Connections()); }));
  // By path: the transfers that started a download (no range asked) and the bytes of them all.
  std::map<std::string, std::pair<int, std::uint64_t>> byPath;
  for (const test::CuttingRelay::Exchange& exchange : relay.Exchanges()) {
    auto& [downloads, bytes] = byPath[exchange.path];
    if (!exchange.ranged) ++downloads;
    bytes += exchange.bodyBytes;
  }
  int cutFiles = 0;
  for (const auto& [path, counts] : byPath) {
    const fs::path served = kServed / path.substr(path.find_first_not_of('/'));
    if (!fs::is_regular_file(served) || fs::file_size(served) <= (1u << 20)) continue;
    ++cutFiles;
    EXPECT_EQ(counts.second, fs::file_size(served) * static_cast<std::uint64_t>(counts.first))
        << path << ": " << counts.first << " download(s)";
  }
  EXPECT_GT(cutFiles, 0) << "the sample release has files of more than 1 MB";
}

}  // namespace
}  // namespace rz
