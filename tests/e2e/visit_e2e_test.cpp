// Whole visits of the real launcher program on a scratch drive C, connected to the release
// database that tools/services.sh starts (MariaDB on loopback). The suite's programs are
// recording programs; the restarts the launcher makes are real processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

#include <fstream>

#include "core/layout.h"
#include "core/settings_file.h"
#include "data/local_database.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text_file.h"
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

const char* const kDeploymentVariables[][2] = {
    {"RIZUVIVA_RELEASE_DB_SERVER", nullptr}, {"RIZUVIVA_RELEASE_DB_NAME", nullptr},
    {"RIZUVIVA_RELEASE_DB_USER", nullptr},   {"RIZUVIVA_RELEASE_DB_PASSWORD", nullptr},
    {"RIZUVIVA_RELEASE_BASE_URL", nullptr},  {"RIZUVIVA_CNPJ_LOOKUP_URL", nullptr},
    {"RIZUVIVA_LOCAL_DB_PASSWORD", nullptr}, {"RIZUVIVA_WELCOME_PAUSE_MS", nullptr},
    {"RIZUVIVA_LOCAL_DB_USER", nullptr},     {"RIZUVIVA_RELEASE_PUBLIC_KEY", nullptr},
};

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class Visit : public testing::Test {
 protected:
  void SetUp() override {
    if (Environment("RIZUVIVA_TEST_MARIADB_PORT").empty()) {
      RZ_SKIP() << "no release database: run through tools/test.sh (tools/services.sh)";
    }
    // The deployment, as the environment gives it to the launcher program.
    setenv("RIZUVIVA_RELEASE_DB_SERVER",
           ("127.0.0.1:" + Environment("RIZUVIVA_TEST_MARIADB_PORT")).c_str(), 1);
    setenv("RIZUVIVA_RELEASE_DB_NAME", Environment("RIZUVIVA_TEST_MARIADB_DATABASE").c_str(), 1);
    setenv("RIZUVIVA_RELEASE_DB_USER", Environment("RIZUVIVA_TEST_MARIADB_USER").c_str(), 1);
    setenv("RIZUVIVA_RELEASE_DB_PASSWORD", Environment("RIZUVIVA_TEST_MARIADB_PASSWORD").c_str(),
           1);
    setenv("RIZUVIVA_RELEASE_BASE_URL", "http://127.0.0.1:9/", 1);
    setenv("RIZUVIVA_CNPJ_LOOKUP_URL", "http://127.0.0.1:9", 1);
    setenv("RIZUVIVA_LOCAL_DB_PASSWORD", "unused", 1);
    setenv("RIZUVIVA_WELCOME_PAUSE_MS", "0", 1);
    setenv("RIZUVIVA_RELEASE_PUBLIC_KEY", test::ReleasePublicKey().c_str(), 1);

    // An installed PDV machine: settings, the suite's programs with the manifest of their
    // release, the tools, the machine's keys.
    drive_.CreateInstallRoot();
    test::WriteBytes(kSettingsFilePath, "[config]\r\ninstallType=2\r\nrelease=Estavel\r\n");
    for (const char* program : {kDownloaderProgram, kManagementProgram}) {
      test::InstallRecorder(kInstallRoot + program);
      test::Vouch(kInstallRoot + program);
    }
    for (const char* tool : {"7z.exe", "7z.dll", "SincroBase.exe"}) {
      test::WriteBytes(kToolsFolder + tool, "tool");
    }
    platform::CreateMachineRegistryKey(kRunKey);
    platform::CreateMachineRegistryKey(kSystemPoliciesKey);
  }

  void TearDown() override {
    for (const auto& variable : kDeploymentVariables) unsetenv(variable[0]);
  }

  // The real launcher program at a path of the scratch drive.
  // Copied beside its place and renamed over it: the launcher that last ran from there may still
  // hold its image for a moment after its parent saw it end (the sanitizers' exit-time task shares
  // its memory), and the kernel refuses to open a running program for writing.
  static void InstallLauncher(const std::string& path) {
    platform::MakeDirectories(path.substr(0, path.rfind('\\') + 1));
    const std::filesystem::path target = platform::posix::HostPath(path);
    std::filesystem::path copy = target;
    copy += ".copy";
    std::filesystem::copy_file(RZ_LAUNCHER_BINARY, copy,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(copy, target);
  }

  // Starts the launcher and waits for its process; its restarts go on by themselves.
  static void Start(const std::string& program, const std::string& arguments = "") {
    ASSERT_TRUE(platform::StartProcess("\"" + program + "\" " + arguments, 0, true));
  }

  static std::vector<std::string> Log() { return test::LogMessagesIn(kInstallRoot + kLogFileName); }

  // The log once the chain of launchers has reached its end: the programs are started.
  static std::vector<std::string> LogAtTheEnd() {
    EXPECT_TRUE(test::Eventually(
        [] { return test::ReadRecordedCall(kInstallRoot + kManagementProgram).has_value(); }));
    return Log();
  }

  // The messages of the log that are one of the wanted ones, in their order.
  static std::vector<std::string> Only(const std::vector<std::string>& messages,
                                       const std::vector<std::string>& wanted) {
    std::vector<std::string> kept;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(kept), [&](const auto& m) {
      return std::find(wanted.begin(), wanted.end(), m) != wanted.end();
    });
    return kept;
  }

  test::ScratchDrive drive_;
};

TEST_F(Visit, ALauncherStartedFromDownloadsMovesInAndTheRestartedOneEndsTheVisit) {
  const std::string downloads = drive_.Folder() + "Users\\loja\\Downloads\\";
  InstallLauncher(downloads + kLauncherFileName);
  // What the first start fetched beside the program comes along, with the signed manifest that
  // vouches for it: the installed launcher loads the client libraries from its own folder.
  test::InstallSignedFolder("Essenciais", downloads, downloads + "Manifestos\\Essenciais\\");
  Start(downloads + kLauncherFileName);
  const auto log = LogAtTheEnd();
  for (const char* library : kEssentialLibraries) {
    EXPECT_EQ(test::ReadBytes(kInstallRoot + library),
              test::ReadBytes(test::SignedRelease(std::string("Essenciais\\") + library)));
  }
  EXPECT_EQ(test::ReadBytes(KeptManifestFolder("Essenciais") + "manifesto.txt"),
            test::ReadBytes(test::SignedRelease("Essenciais\\manifesto.txt")));
  const std::string moving =
      "Launcher já instalado em " + downloads + ", Trocando para " + kInstallRoot + "...";
  EXPECT_EQ(
      Only(log, {"Realizando instalação de launcher...", moving, "Conectando ao servidor WEB...",
                 "Launcher está na última versão!", "Verificando Tools...", "Bem vindo!"}),
      (std::vector<std::string>{"Conectando ao servidor WEB...",
                                "Realizando instalação de launcher...",
                                "Conectando ao servidor WEB...", "Launcher está na última versão!",
                                "Verificando Tools...", "Bem vindo!"}))
      << "log:\n"
      << testing::PrintToString(log);
  EXPECT_FALSE(platform::FileExists(downloads + kLauncherFileName));
  EXPECT_TRUE(platform::FileExists(kInstallRoot + kLauncherFileName));
  EXPECT_EQ(platform::MachineRegistryKey::Open(kRunKey)->ReadText("Rizuviva Launcher"),
            kInstallRoot + kLauncherFileName);
}

// A client library beside the program that its signed manifest does not vouch for never reaches
// the install root, where every later, elevated visit would load it: it is refused and removed.
TEST_F(Visit, AClientLibraryItsManifestDoesNotVouchForStaysOutOfTheInstallRoot) {
  const std::string downloads = drive_.Folder() + "Users\\loja\\Downloads\\";
  InstallLauncher(downloads + kLauncherFileName);
  test::InstallSignedFolder("Essenciais", downloads, downloads + "Manifestos\\Essenciais\\");
  test::WriteBytes(downloads + "libmysql.dll", "a library the release never published");
  Start(downloads + kLauncherFileName);
  const auto log = LogAtTheEnd();
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "libmysql.dll"));
  EXPECT_FALSE(platform::FileExists(downloads + "libmysql.dll"));
  EXPECT_TRUE(platform::FileExists(kInstallRoot + "fbclient.dll"));
  const std::string refused =
      "Arquivo não confere com a versão publicada: " + downloads + "libmysql.dll (tamanho ";
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [&](const std::string& line) { return line.rfind(refused, 0) == 0; }),
            log.end())
      << "log:\n"
      << testing::PrintToString(log);
}

// The restarted launcher replaces its file once more (with the same bytes): the backup of the
// launcher keeps the old launcher, not the new one that the restarted process found in place.
TEST_F(Visit, APreparedVersionReplacesTheLauncherThroughTheCapRestart) {
  SettingsFile settings(kSettingsFilePath, {",", "/", ":"});
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
  InstallLauncher(kInstallRoot + kLauncherFileName);
  InstallLauncher(kUpdateFolder + kLauncherFileName);
  // Bytes after the end of a program file change nothing of how it runs: the new version's.
  platform::AppendFileBytes(kUpdateFolder + kLauncherFileName, "\r\nversao 2.5\r\n");
  test::Vouch(kUpdateFolder + kLauncherFileName);
  const std::string oldLauncher = test::ReadBytes(kInstallRoot + kLauncherFileName);
  const std::string newLauncher = test::ReadBytes(kUpdateFolder + kLauncherFileName);
  Start(kInstallRoot + kLauncherFileName);
  const auto log = LogAtTheEnd();
  const std::string found = "Versão nova do launcher encontrada, atualizando para v2,5.";
  EXPECT_EQ(Only(log, {found, "Reiniciando...", "Prosseguindo atualização...", "Bem vindo!",
                       "Rizuviva_launcher.exe atualizado."}),
            (std::vector<std::string>{found, "Rizuviva_launcher.exe atualizado.", "Reiniciando...",
                                      found, "Rizuviva_launcher.exe atualizado.",
                                      "Prosseguindo atualização...", "Bem vindo!"}))
      << "log:\n"
      << testing::PrintToString(log);
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "Backups\\2,4\\" + kLauncherFileName), oldLauncher);
  EXPECT_EQ(test::ReadBytes(kInstallRoot + kLauncherFileName), newLauncher);
}

// The restart of a self-update that could not rename the new launcher over the running one runs
// the new launcher from beside the installed file: it takes that place and goes on as the
// installed launcher, not as a first start.
TEST_F(Visit, ANewLauncherStartedFromBesideTheInstalledOneTakesItsPlace) {
  test::WriteBytes(kInstallRoot + kLauncherFileName, "the launcher of the version before");
  const std::string staged = kInstallRoot + kLauncherFileName + ".new";
  InstallLauncher(staged);
  Start(staged, "-cap");
  const auto log = LogAtTheEnd();
  EXPECT_EQ(Only(log, {"Primeira inicialização detectada", "Launcher está na última versão!",
                       "Bem vindo!"}),
            (std::vector<std::string>{"Launcher está na última versão!", "Bem vindo!"}))
      << "log:\n"
      << testing::PrintToString(log);
  EXPECT_FALSE(platform::FileExists(staged));
  EXPECT_EQ(test::ReadBytes(kInstallRoot + kLauncherFileName),
            test::ReadBytes(platform::posix::WindowsPathOf(RZ_LAUNCHER_BINARY)));
}

// The road of one start: the downloader has prepared 2.5 while 2.4 is installed. The launcher
// replaces itself and restarts with "-cap", the gate lets the version in, the listing's files are
// replaced with backups or downloaded, the comparison tool runs three times, the script runs on
// the server database, and the version is committed before the programs start.
TEST_F(Visit, APreparedVersionIsAppliedThroughTheGateAndCommitted) {
  if (Environment("RIZUVIVA_TEST_FIREBIRD_TEMPLATE").empty()) RZ_SKIP() << "no Firebird";
  setenv("RIZUVIVA_RELEASE_BASE_URL", (std::string(RZ_TEST_HTTP_URL) + "/").c_str(), 1);
  setenv("RIZUVIVA_LOCAL_DB_USER", Environment("RIZUVIVA_TEST_FIREBIRD_USER").c_str(), 1);
  setenv("RIZUVIVA_LOCAL_DB_PASSWORD", Environment("RIZUVIVA_TEST_FIREBIRD_PASSWORD").c_str(), 1);
  platform::MakeDirectories("C:\\Dezodivurov\\Server\\BD\\");
  platform::CopyFileTo(
      platform::posix::WindowsPathOf(Environment("RIZUVIVA_TEST_FIREBIRD_TEMPLATE")),
      "C:\\Dezodivurov\\Server\\BD\\BASE.FDB", true);

  SettingsFile settings(kSettingsFilePath, {",", "/", ":"});
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
  InstallLauncher(kInstallRoot + kLauncherFileName);
  InstallLauncher(kUpdateFolder + kLauncherFileName);
  test::Vouch(kUpdateFolder + kLauncherFileName);
  test::InstallRecorder(kToolsFolder + "SincroBase.exe");
  test::Vouch(kToolsFolder + "SincroBase.exe");
  test::WriteBytes(kInstallRoot + "PDV\\rizuviva.exe", "pdv 2.4");
  test::InstallRecorder(kUpdateFolder + "PDV\\rizuviva.exe");
  test::WriteBytes(kInstallRoot + "Dependencias\\Script.fsql", "-- 2.4\r\n");
  test::WriteBytes(
      kUpdateFolder + "Dependencias\\Script.fsql",
      "INSERT INTO C000014 (CODIGO, FORMAPGTO, TIPO) VALUES ('v25', 'migrado', 1);\r\n");
  for (const char* entry : {"PDV\\rizuviva.exe", "Dependencias\\Script.fsql"}) {
    test::Vouch(kUpdateFolder + entry);
  }
  // The new file comes from the release server, which answers it with its own path: the
  // channel's kept manifest publishes those bytes.
  test::WriteBytes(kInstallRoot + "PDV\\novo.txt", "//Estavel/PDV/novo.txt");
  test::Vouch(kInstallRoot + "PDV\\novo.txt");
  platform::RemoveFile(kInstallRoot + "PDV\\novo.txt");
  const std::string listing = std::string(RZ_TEST_HTTP_FILES) + "/ListaArquivosInstallPDV.txt";
  std::filesystem::create_directories(std::filesystem::path(listing).parent_path());
  std::ofstream(listing, std::ios::binary)
      << "Rizuviva_launcher.exe\r\nPDV\\rizuviva.exe\r\nPDV\\novo.txt\r\n"
         "Dependencias\\Script.fsql\r\n";
  test::RunReleaseSql(
      {"delete from versoes where programa = 0", "delete from versoes_clientes where prog_id = 0",
       "insert into versoes (programa, versao, cancelado, quantidade_dia) values (0, 2.5, false, "
       "20)"});

  Start(kInstallRoot + kLauncherFileName);
  const auto log = LogAtTheEnd();
  EXPECT_EQ(
      Only(log, {"Reiniciando...", "Prosseguindo atualização...",
                 "Registrado, agora irei continuar a atualização...",
                 "Verificando arquivos do Sistema...", "Comparando bancos...3.",
                 "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.fsql",
                 "Bem vindo!"}),
      (std::vector<std::string>{
          "Reiniciando...", "Prosseguindo atualização...",
          "Registrado, agora irei continuar a atualização...", "Verificando arquivos do Sistema...",
          "Comparando bancos...3.",
          "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.fsql", "Bem vindo!"}))
      << "log:\n"
      << testing::PrintToString(log);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5);
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "Backups\\2,4\\PDV\\rizuviva.exe"), "pdv 2.4");
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\novo.txt"), "//Estavel/PDV/novo.txt");
  EXPECT_EQ(test::RecordedStarts(kToolsFolder + "SincroBase.exe").size(), 3u);
  EXPECT_EQ(platform::ListFiles(kUpdateFolder), std::vector<std::string>{});
  EXPECT_TRUE(platform::DirectoryExists(kUpdateFolder));
  // The launcher of 2.5 is vouched for by the manifest that came with it, kept by the commit.
  EXPECT_TRUE(platform::FileExists(kInstalledVersionManifestFolder + "manifesto.sig"));
  // The last launcher of the chain may still be closing its own attachment to the database.
  EXPECT_TRUE(
      test::Eventually([] { return platform::RunningProcessCount(kLauncherFileName) == 0; }));
  LocalConnection database(LocalProfile{"", "C:\\Dezodivurov\\Server\\BD\\BASE.FDB",
                                        Environment("RIZUVIVA_TEST_FIREBIRD_USER"),
                                        Secret(Environment("RIZUVIVA_TEST_FIREBIRD_PASSWORD"))});
  LocalQuery query(database);
  query.SetSql("select formapgto from c000014 where codigo = 'v25'");
  query.Open();
  EXPECT_EQ(query.FieldAsString(0), "migrado");
  std::filesystem::remove(listing);
}

// The launcher's exit code is 0, always: a set of offline visits, each started with nothing of
// the test's environment but what a visit needs, on its own drive C and install type.
TEST_F(Visit, EveryVisitEndsWithExitCodeZero) {
  const std::string driveC = Environment("RIZUVIVA_DRIVE_C");
  for (int installType = 0; installType <= 5; ++installType) {
    for (const bool testMode : {false, true}) {
      test::WriteBytes(kSettingsFilePath,
                       "[config]\r\ninstallType=" + std::to_string(installType) + "\r\n");
      InstallLauncher(kInstallRoot + kLauncherFileName);
      if (testMode) test::WriteBytes(kInstallRoot + kTestModeMarker, "");
      const std::string command =
          "env -i PATH=/usr/bin:/bin LC_ALL=pt_BR.UTF-8 RIZUVIVA_DRIVE_C='" + driveC +
          "' RIZUVIVA_RELEASE_DB_SERVER=127.0.0.1:9 RIZUVIVA_WELCOME_PAUSE_MS=0 "
          "RIZUVIVA_RELEASE_PUBLIC_KEY=" +
          test::ReleasePublicKey() + " '" +
          platform::posix::HostPath(kInstallRoot + kLauncherFileName) + "' >/dev/null 2>&1";
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status)) << installType << (testMode ? " test mode" : "");
      EXPECT_EQ(WEXITSTATUS(status), 0) << installType << (testMode ? " test mode" : "");
      EXPECT_EQ(Log().back(), "Sem conexão. Bem vindo!");
      if (testMode) platform::RemoveFile(kInstallRoot + kTestModeMarker);
    }
  }
}

}  // namespace
}  // namespace rz
