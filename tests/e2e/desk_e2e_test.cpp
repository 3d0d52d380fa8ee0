// Rollouts steered by the vendor's release desk (rizuviva_release) and taken by real tills: the
// sample release's trees checked and published into a release server's folder that a server on
// loopback serves, the release database in MariaDB, the launcher and the sample downloader doing
// their jobs between the vendor's commands.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "core/layout.h"
#include "core/settings_file.h"
#include "data/local_database.h"
#include "own_release_server.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "platform/posix/terminal_user.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "program_start.h"
#include "release_rows.h"
#include "support/program_output.h"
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
const std::string kShopCnpj = "11222333000181";

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

using Outcome = test::ProgramOutcome;

class DeskRollout : public testing::Test {
 protected:
  void SetUp() override {
    if (Environment("RIZUVIVA_TEST_FIREBIRD_PORT").empty()) {
      RZ_SKIP() << "no test services: run through tools/test.sh (tools/services.sh)";
    }
    drive_.emplace();
    work_ = platform::posix::HostPath(drive_->Folder());
    served_ = work_ / "servidor";
    fs::create_directories(served_);
    // The release server serves the folder the desk publishes into.
    server_.emplace(served_, work_);
    const std::string url = server_->Url();
    // The till's deployment and the desk's settings name one release database.
    const std::pair<const char*, std::string> environment[] = {
        {"RIZUVIVA_RELEASE_BASE_URL", url + "/"},
        {"RIZUVIVA_CNPJ_LOOKUP_URL", RZ_TEST_HTTP_URL},
        {"RIZUVIVA_RELEASE_DB_SERVER", "127.0.0.1:" + Environment("RIZUVIVA_TEST_MARIADB_PORT")},
        {"RIZUVIVA_RELEASE_DB_NAME", Environment("RIZUVIVA_TEST_MARIADB_DATABASE")},
        {"RIZUVIVA_RELEASE_DB_USER", Environment("RIZUVIVA_TEST_MARIADB_USER")},
        {"RIZUVIVA_RELEASE_DB_PASSWORD", Environment("RIZUVIVA_TEST_MARIADB_PASSWORD")},
        {"RIZUVIVA_LOCAL_DB_USER", Environment("RIZUVIVA_TEST_FIREBIRD_USER")},
        {"RIZUVIVA_LOCAL_DB_PASSWORD", Environment("RIZUVIVA_TEST_FIREBIRD_PASSWORD")},
        {"RIZUVIVA_LOCAL_DB_PORT", Environment("RIZUVIVA_TEST_FIREBIRD_PORT")},
        {"RIZUVIVA_WELCOME_PAUSE_MS", "0"},
        {"RIZUVIVA_RELEASE_PUBLIC_KEY", test::ReleasePublicKey()},
        {"RIZUVIVA_RELEASE_SERVER_FOLDER", served_.string()},
        {"RIZUVIVA_RELEASE_CONFIG", (work_ / "rizuviva_release.ini").string()},
    };
    for (const auto& [name, value] : environment) {
      setenv(name, value.c_str(), 1);
      set_.push_back(name);
    }
    const std::string desktop = platform::posix::HostPath(drive_->Folder() + "Desktop");
    fs::create_directories(desktop);
    setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
    set_.push_back("XDG_DESKTOP_DIR");
    platform::CreateMachineRegistryKey(kRunKey);
    platform::CreateMachineRegistryKey(kSystemPoliciesKey);
    platform::MakeDirectories("C:\\Windows\\System32\\");
    test::RunReleaseSql({"delete from versoes", "delete from versoes_clientes",
                         "delete from resultados_caixas",
                         "delete from ruvelina_lojas where cnpj = '" + kShopCnpj + "'"});
  }

  void TearDown() override {
    server_.reset();
    for (const char* name : set_) unsetenv(name);
  }

  static Outcome Desk(const std::vector<std::string>& arguments) {
    return test::RunProgram(RZ_DESK_BINARY, arguments);
  }

  // The vendor's road for a version of the sample release: check the tree, then publish it.
  static void CheckAndPublish(const std::string& version, const std::string& channel,
                              std::vector<std::string> options = {}) {
    const std::string tree = (kRelease / version).string();
    const Outcome check = Desk({"check", tree});
    ASSERT_EQ(check.code, 0) << check.output;
    std::vector<std::string> arguments = {"publish", tree,        "--channel",
                                          channel,   "--version", version};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome publish = Desk(arguments);
    ASSERT_EQ(publish.code, 0) << publish.output;
  }

  static int Start(const std::string& program, const std::string& arguments = "") {
    return test::StartAndWait(program, arguments);
  }

  // A till of type Tudo installed from the published release by its first start, with the
  // version it was installed with noted as the installed one.
  void InstallTudo() {
    const std::string downloads = drive_->Folder() + "Users\\loja\\Downloads\\";
    platform::MakeDirectories(downloads);
    platform::CopyFileTo(platform::posix::WindowsPathOf(RZ_LAUNCHER_BINARY),
                         downloads + kLauncherFileName, false);
    test::WriteBytes(downloads + "rizuviva_respostas.ini",
                     "[instalacao]\r\ntipo=Tudo\r\ncnpj=" + kShopCnpj + "\r\n");
    EXPECT_EQ(Start(downloads + kLauncherFileName), 0);
    ASSERT_TRUE(test::Eventually(
        [] { return test::RecordedStarts(kInstallRoot + kManagementProgram).size() == 2; }));
    SettingsFile(kSettingsFilePath, kBrazil).WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  }

  static std::vector<std::string> Log() { return test::LogMessagesIn(kInstallRoot + kLogFileName); }
  static bool Logged(const std::string& message) {
    const auto log = Log();
    return std::find(log.begin(), log.end(), message) != log.end();
  }
  // The last lines of the log, for a failure's message.
  static std::string LogTail() {
    const auto log = Log();
    std::string tail;
    for (size_t i = log.size() > 40 ? log.size() - 40 : 0; i < log.size(); ++i) {
      tail += log[i] + "\n";
    }
    return tail;
  }
  static double Installed() {
    return SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeral, 0);
  }
  static std::string Content(const std::string& path) {
    return platform::FileExists(path) ? test::ReadBytes(path) : "(none)";
  }

  std::optional<test::ScratchDrive> drive_;
  fs::path work_;
  fs::path served_;
  std::optional<test::OwnReleaseServer> server_;
  std::vector<const char*> set_;
};

// The vendor's road and the till's, in one: 2.4 checked and published, a till installed from it;
// 2.5 checked and published with a daily quota; the till's downloader prepares it and its next
// visit takes it through the gate; the desk's status counts the till.
TEST_F(DeskRollout, AReleaseTreeGoesFromCheckToPublishToATillsVisit) {
  CheckAndPublish("2.4", "Estavel");
  InstallTudo();
  EXPECT_EQ(Content(kInstallRoot + "PDV\\versao.txt"), "2.4\r\n");

  CheckAndPublish("2.5", "Estavel", {"--quota", "20"});
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  EXPECT_EQ(
      SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0),
      2.5);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(Logged("Registrado, agora irei continuar a atualização...")) << LogTail();
  EXPECT_EQ(Installed(), 2.5);
  EXPECT_EQ(Content(kInstallRoot + "PDV\\versao.txt"), "2.5\r\n");

  const Outcome status = Desk({"status"});
  EXPECT_EQ(status.code, 0);
  EXPECT_NE(status.output.find("2.5     imediata   20 "), std::string::npos) << status.output;
  EXPECT_NE(status.output.find(": 1\n"), std::string::npos) << status.output;
}

// A version cancelled after the downloader prepared it: the next till keeps what it has.
TEST_F(DeskRollout, ACancelStopsTheNextTill) {
  CheckAndPublish("2.4", "Estavel");
  InstallTudo();
  CheckAndPublish("2.5", "Estavel");
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  const Outcome cancel = Desk({"cancel", "--channel", "Estavel", "--version", "2.5"});
  ASSERT_EQ(cancel.code, 0) << cancel.output;
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(Logged("Atualização foi cancelada pelo servidor")) << LogTail();
  EXPECT_EQ(Installed(), 2.4);
  EXPECT_EQ(Content(kInstallRoot + "PDV\\versao.txt"), "2.4\r\n");
}

// A store-module shop pinned at 2.4 stays there while the module's 2.5 is out; let go, its next
// visit takes 2.5.
TEST_F(DeskRollout, APinHoldsAStoreUntilItIsLetGo) {
  CheckAndPublish("2.4", "Estavel");
  CheckAndPublish("2.4", "Ruvelina");
  InstallTudo();
  platform::CopyFileTo(
      platform::posix::WindowsPathOf(
          (kRelease / "2.4" / "Ruvelina" / "PDV" / "rizuviva_module.exe").string()),
      kInstallRoot + kStoreModuleProgram, true);
  ASSERT_EQ(Desk({"pin", kShopCnpj, "2.4"}).code, 0);
  // The shop's company record, as the installation's configuration writes it from the lookup;
  // written here so that the pin does not hang on the configuration's own attachment.
  {
    LocalConnection database(LocalProfile{"", kServerDatabasePath,
                                          Environment("RIZUVIVA_LOCAL_DB_USER"),
                                          Secret(Environment("RIZUVIVA_LOCAL_DB_PASSWORD"))});
    LocalQuery query(database);
    query.SetSql("update c000004 set cnpj = :cnpj");
    query.SetParam("cnpj", "11.222.333/0001-81");
    query.ExecSql();
    database.Commit();
  }
  CheckAndPublish("2.5", "Estavel");
  CheckAndPublish("2.5", "Ruvelina");
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);

  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(
      Logged("Atualização negada. Versão para atualizar maior que a versão fixada ou o "
             "cliente tem acesso a ultima versão."))
      << LogTail();
  EXPECT_EQ(Installed(), 2.4);

  ASSERT_EQ(Desk({"unpin", kShopCnpj}).code, 0);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_EQ(Installed(), 2.5) << LogTail();
  EXPECT_EQ(Content(kInstallRoot + "PDV\\rizuviva_module\\versao.txt"), "2.5\r\n");
}

// The tills' reports steer a rollout: 2.5 is published with a failure threshold; a till whose
// replacement fails reverts and says so; vigiar halts 2.5 by its rule, and the next visit hears
// the gate's cancellation line; resumed, the till takes 2.5 and says so; status counts it all.
TEST_F(DeskRollout, TheTillsReportsHaltARolloutThatFailsUntilItIsResumed) {
  test::RunReleaseSql({"delete from auditoria_publicacao"});
  CheckAndPublish("2.4", "Estavel");
  InstallTudo();
  // The installation said so; the rollout's reports follow.
  EXPECT_EQ(test::ReleaseRows("select count(*) as n from resultados_caixas where resultado = "
                              "'instalada' and motivo = 'Instalação concluída'",
                              {"n"}),
            std::vector<std::string>{"1"});
  test::RunReleaseSql({"delete from resultados_caixas"});
  CheckAndPublish("2.5", "Estavel", {"--percent", "50", "--minimum", "1"});
  const auto reports = [] {
    return test::ReleaseRows(
        "select resultado, coalesce(etapa, '') as etapa, versao_antes, versao_depois, "
        "versao_alvo, programa, canal, length(pc_id) as pc from resultados_caixas order by id",
        {"resultado", "etapa", "versao_antes", "versao_depois", "versao_alvo", "programa", "canal",
         "pc"});
  };

  // 1. A file the replacement cannot take: the till reverts, and its report says where and why.
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  platform::RemoveFile(kUpdateFolder + "SERVER\\Varnex.exe");
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_EQ(Installed(), 2.4) << LogTail();
  EXPECT_EQ(reports(), std::vector<std::string>{"revertida|substituicao|2.4|2.4|2.5|0|Estavel|32"});
  const auto reason = test::ReleaseRows(
      "select motivo from resultados_caixas where resultado = "
      "'revertida'",
      {"motivo"});
  ASSERT_EQ(reason.size(), 1u);
  EXPECT_TRUE(Logged(reason[0])) << reason[0];
  EXPECT_NE(reason[0].find("Varnex.exe"), std::string::npos) << reason[0];

  // 2. The rule halts 2.5, with its audit row; the next visit hears the cancellation.
  const Outcome watch = Desk({"vigiar"});
  ASSERT_EQ(watch.code, 0) << watch.output;
  EXPECT_NE(watch.output.find("suspensão automática: 1 de 1 máquinas"), std::string::npos)
      << watch.output;
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_TRUE(Logged("Atualização foi cancelada pelo servidor")) << LogTail();
  EXPECT_EQ(Installed(), 2.4);

  // 3. Resumed, the till takes 2.5.
  ASSERT_EQ(Desk({"resume", "--channel", "Estavel", "--version", "2.5"}).code, 0);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_EQ(Installed(), 2.5) << LogTail();
  EXPECT_EQ(reports(), (std::vector<std::string>{
                           "revertida|substituicao|2.4|2.4|2.5|0|Estavel|32",
                           "cancelada||2.4|2.4|2.5|0|Estavel|32",
                           "atualizada||2.4|2.5|2.5|0|Estavel|32",
                       }));
  EXPECT_EQ(test::ReleaseRows("select acao, quem from auditoria_publicacao where acao in "
                              "('suspensao_auto', 'retomar') order by id",
                              {"acao", "quem"}),
            (std::vector<std::string>{"suspensao_auto|regra automática",
                                      "retomar|" + platform::posix::CurrentUserName()}));

  // 4. The fleet as status prints it: one machine, on 2.5, updated today; the revert counted.
  const Outcome status = Desk({"status"});
  ASSERT_EQ(status.code, 0) << status.output;
  EXPECT_NE(status.output.find("  Frota: 1 máquinas relataram"), std::string::npos)
      << status.output;
  EXPECT_NE(status.output.find("  2.5     1         1\n"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find("  2.5     revertida  substituicao  1        1         "),
            std::string::npos)
      << status.output;
  EXPECT_NE(status.output.find("Abaixo da versão mais recente (2.5): 0"), std::string::npos)
      << status.output;
}

// A rollout across days at the page, in a real browser (tests/desk/browser_test.py console
// steps), with two real tills (the second on another file system, so another volume serial and
// another fingerprint): day 1, till B's replacement fails and it reverts, till A updates, and the
// page's own timer halts 2.5 by its threshold; the manager reads why and resumes it. Day 2 (the
// database's rows moved a day back), the manager raises the quota, till B takes 2.5, a mistaken
// 2.6 is published and withdrawn at the page; the page's figures equal the database's
// throughout, and its screenshots stay with the desk's browser test.
TEST_F(DeskRollout, ARolloutAcrossDaysAtThePageInABrowser) {
  if (!fs::exists("/usr/bin/chromedriver")) RZ_SKIP() << "no chromium-driver";
  test::RunReleaseSql({"delete from auditoria_publicacao", "delete from resultados_caixas"});
  const std::string driveA = Environment("RIZUVIVA_DRIVE_C");
  const fs::path driveB = fs::path("/dev/shm") / ("rz-caixa-b-" + std::to_string(getpid()));
  fs::create_directories(driveB);
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      std::error_code error;
      fs::remove_all(folder, error);
    }
  } cleanup{driveB};
  const auto tillB = [&](const std::function<void()>& visit) {
    setenv("RIZUVIVA_DRIVE_C", driveB.c_str(), 1);
    visit();
    setenv("RIZUVIVA_DRIVE_C", driveA.c_str(), 1);
  };
  const auto step = [&](const std::string& name) {
    const std::string command = test::ShellQuoted(RZ_DEBIAN_PYTHON) + " " +
                                test::ShellQuoted(RZ_DESK_BROWSER_TEST) + " console " + name +
                                " http://127.0.0.1:" + std::to_string(RZ_DESK_CONSOLE_PORT) +
                                " gerente " + test::ShellQuoted("senha do gerente") + " " +
                                test::ShellQuoted(RZ_DESK_SCREENSHOTS) + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the page's step " << name;
  };
  const auto served = [&] {
    return Content(
        platform::posix::WindowsPathOf((served_ / "Estavel" / "manifesto.txt").string()));
  };

  // The page, with an operator, and its automatic halt looking every second.
  const fs::path settings = work_ / "rizuviva_release.ini";
  ASSERT_EQ(std::system(("printf 'senha do gerente\nsenha do gerente\n' | " +
                         test::ShellQuoted(RZ_DESK_BINARY) + " password gerente >/dev/null 2>&1")
                            .c_str()),
            0);
  ASSERT_EQ(Desk({"role", "gerente", "operador"}).code, 0);
  const fs::path pidFile = work_ / "pagina.pid";
  ASSERT_EQ(std::system(("RIZUVIVA_SERVE_PORT=" + std::to_string(RZ_DESK_CONSOLE_PORT) +
                         " RIZUVIVA_HALT_CHECK_SECONDS=1 " + test::ShellQuoted(RZ_DESK_BINARY) +
                         " serve >" + test::ShellQuoted((work_ / "pagina.log").string()) +
                         " 2>&1 & echo $! >" + test::ShellQuoted(pidFile.string()))
                            .c_str()),
            0);
  pid_t page = 0;
  std::ifstream(pidFile) >> page;
  ASSERT_GT(page, 0);
  struct StopPage {
    pid_t pid;
    ~StopPage() { kill(pid, SIGTERM); }
  } stopPage{page};

  // Day 1.
  CheckAndPublish("2.4", "Estavel");
  InstallTudo();
  tillB([&] {
    platform::MakeDirectories(drive_->Folder());
    platform::CreateMachineRegistryKey(kRunKey);
    platform::CreateMachineRegistryKey(kSystemPoliciesKey);
    platform::MakeDirectories("C:\\Windows\\System32\\");
    InstallTudo();
  });
  CheckAndPublish("2.5", "Estavel", {"--quota", "5", "--percent", "50", "--minimum", "2"});
  tillB([&] {
    EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
    platform::RemoveFile(kUpdateFolder + "SERVER\\Varnex.exe");
    EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
    EXPECT_EQ(Installed(), 2.4) << LogTail();
  });
  EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
  EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
  EXPECT_EQ(Installed(), 2.5) << LogTail();
  EXPECT_EQ(test::ReleaseRows("select count(distinct pc_id) as n from resultados_caixas", {"n"}),
            std::vector<std::string>{"2"});
  EXPECT_TRUE(test::Eventually([] {
    return test::ReleaseRows("select suspensa from versoes where versao = 2.5", {"suspensa"}) ==
           std::vector<std::string>{"1"};
  })) << "the page's timer halts 2.5: "
      << std::string(std::istreambuf_iterator<char>(std::ifstream(work_ / "pagina.log").rdbuf()),
                     {});
  step("suspensa");

  // Day 2.
  test::RunReleaseSql(
      {"update versoes_clientes set data = data - interval 1 day",
       "update versoes_vagas set dia = dia - interval 1 day",
       "update resultados_caixas set quando = quando - interval 1 day",
       "update auditoria_publicacao set quando = quando - interval 1 day",
       "update versoes set relatos_desde = relatos_desde - interval 1 day where relatos_desde is "
       "not null"});
  step("cota");
  tillB([&] {
    EXPECT_EQ(Start(kInstallRoot + kDownloaderProgram), 0);
    EXPECT_EQ(Start(kInstallRoot + kLauncherFileName), 0);
    EXPECT_EQ(Installed(), 2.5) << LogTail();
  });
  // A mistaken 2.6 (2.5's tree signed as 2.6), withdrawn before any till sees it.
  const fs::path mistaken = work_ / "2.6";
  fs::copy(kRelease / "2.5", mistaken, fs::copy_options::recursive);
  for (const char* channel : {"Estavel", "Beta"}) {
    std::ofstream(mistaken / channel / "versao.txt", std::ios::binary | std::ios::trunc)
        << "2.6\r\n";
  }
  const Outcome signing = Desk({"sign", "--key", std::string(RZ_TEST_SIGNING_DIR) + "/test-key.pem",
                                "--version", "2.6", mistaken.string()});
  ASSERT_EQ(signing.code, 0) << signing.output;
  // With a daily quota, every till let in is registered: one without could be on a till unseen.
  ASSERT_EQ(Desk({"publish", mistaken.string(), "--channel", "Estavel", "--version", "2.6",
                  "--quota", "5"})
                .code,
            0);
  EXPECT_NE(served().find("VERSAO 2.6"), std::string::npos);
  step("retirar");
  EXPECT_NE(served().find("VERSAO 2.5"), std::string::npos) << "2.5 served again";
  step("frota");

  // Besides the installations and the first visits after them (nothing prepared yet).
  EXPECT_EQ(test::ReleaseRows("select resultado from resultados_caixas where resultado not in "
                              "('instalada', 'aguardando') order by id",
                              {"resultado"}),
            (std::vector<std::string>{"revertida", "atualizada", "atualizada"}));
  EXPECT_EQ(test::ReleaseRows("select acao from auditoria_publicacao where acao not in "
                              "('publicar', 'entrada') order by id",
                              {"acao"}),
            (std::vector<std::string>{"suspensao_auto", "retomar", "cota", "retirar"}));
}

}  // namespace
}  // namespace rz
