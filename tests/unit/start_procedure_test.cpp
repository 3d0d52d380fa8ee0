#include "visit/start_procedure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/windows_integration.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};

const char* const kSuitePrograms[] = {kDownloaderProgram, kPointOfSaleProgram, kSyncProgram,
                                      kServerProgram, kManagementProgram};

// Runs the window's side of a visit until done() holds (the end request, a page switch).
void RunWindowUntil(Tfrmprincipal& frm, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    frm.tasks().WaitFor(std::chrono::milliseconds(10));
    frm.tasks().RunPending();
    frm.refreshTimer();
  }
}

bool Contains(const std::vector<std::string>& messages, const std::string& message) {
  return std::find(messages.begin(), messages.end(), message) != messages.end();
}

// No server answers at these addresses: the visit is an offline one.
DeploymentSettings UnreachableDeployment() {
  DeploymentSettings deployment = test::TestDeployment();
  deployment.releaseBaseUrl = "http://127.0.0.1:9/";
  deployment.cnpjLookupUrl = "http://127.0.0.1:9";
  deployment.releaseDbServer = "127.0.0.1:9";
  deployment.releaseDbName = deployment.releaseDbUser = "x";
  deployment.releaseDbPassword = deployment.localDbPassword = Secret("x");
  deployment.welcomePause = std::chrono::milliseconds(0);
  return deployment;
}

// An installed machine: the install root with the suite's programs (recording programs that say
// when they were started, vouched for by the kept manifest of the release channel "Estavel") and
// the machine's registry keys.
class InstalledMachine : public testing::Test {
 protected:
  InstalledMachine() {
    drive_.CreateInstallRoot();
    for (const char* program : kSuitePrograms) {
      test::InstallRecorder(kInstallRoot + program);
      test::Vouch(kInstallRoot + program);
    }
    platform::CreateMachineRegistryKey(kRunKey);
    platform::CreateMachineRegistryKey(kSystemPoliciesKey);
  }
  // Under Windows the keys are the machine's own (a throw-away Wine prefix): only what the
  // visit added goes again.
  ~InstalledMachine() override {
    platform::MachineRegistryKey::Open(kRunKey)->DeleteValue("Rizuviva Launcher");
  }

  std::unique_ptr<Launcher> Visit(const std::string& settings) {
    test::WriteBytes(kSettingsFilePath, settings);
    auto launcher =
        std::make_unique<Launcher>(kInstallRoot + kLauncherFileName, std::vector<std::string>{},
                                   UnreachableDeployment(), kBrazil);
    FormCreate(*launcher);
    RunWindowUntil(launcher->frm, [&] { return launcher->frm.closed(); });
    launcher->startWorker.Join();
    return launcher;
  }

  // The programs that were started, in the order of the table above.
  static std::vector<std::string> Started() {
    std::vector<std::string> started;
    for (const char* program : kSuitePrograms) {
      if (test::ReadRecordedCall(kInstallRoot + program)) started.emplace_back(program);
    }
    return started;
  }

  static void WaitForStarts(size_t count) {
    EXPECT_TRUE(test::Eventually([count] { return Started().size() == count; }));
  }

  test::ScratchDrive drive_;
};

TEST(PrimeiraInicializacao, ByInstallRootAndProgramName) {
  test::ScratchDrive drive;
  EXPECT_TRUE(PrimeiraInicializacao("C:\\Dezodivurov\\Rizuviva_launcher.exe"));
  drive.CreateInstallRoot();
  const struct {
    const char* path;
    bool first;
  } cases[] = {
      {"C:\\Dezodivurov\\Rizuviva_launcher.exe", false},
      {"C:\\Dezodivurov\\rizuviva_launcher.EXE", false},
      {"C:\\Downloads\\Rizuviva_launcher.exe", false},  // the name counts, not the folder
      {"C:\\Downloads\\Rizuviva_launcher (1).exe", true},
      {"C:\\Downloads\\Rizuviva_launcher.exe.bak", true},
  };
  for (const auto& c : cases) EXPECT_EQ(PrimeiraInicializacao(c.path), c.first) << c.path;
}

TEST_F(InstalledMachine, AnOfflineVisitStartsTheProgramsOfItsType) {
  // The machine follows the channel "Beta": its manifest is the one that counts.
  for (const char* program : kSuitePrograms) test::Vouch(kInstallRoot + program, "Beta");
  auto launcher = Visit("[config]\r\ninstallType=4\r\nrelease=Beta\r\n");
  EXPECT_EQ(launcher->state.installType, 4);
  EXPECT_EQ(launcher->state.releaseChannel, "Beta");
  EXPECT_TRUE(launcher->state.offline);
  const auto messages = test::LoggedMessages(*launcher);
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 2),
            (std::vector<std::string>{"Verificando arquivos do sistema...",
                                      "Conectando ao servidor WEB..."}));
  EXPECT_EQ(messages[2].rfind("Erro ao conectar no servidor WEB: ", 0), 0u) << messages[2];
  EXPECT_EQ(messages.back(), "Sem conexão. Bem vindo!");
  EXPECT_EQ(platform::MachineRegistryKey::Open(kRunKey)->ReadText("Rizuviva Launcher"),
            "C:\\Dezodivurov\\Rizuviva_launcher.exe");
  WaitForStarts(4);
  EXPECT_EQ(Started(), (std::vector<std::string>{kDownloaderProgram, kPointOfSaleProgram,
                                                 kServerProgram, kManagementProgram}));
  // "Sem conexão. Bem vindo!" is not the welcome that fills the bar.
  EXPECT_EQ(launcher->frm.barradeProgresso().value, 100);
}

// How often each program was started, in the order of kSuitePrograms; types 4 and 5 start the
// management program twice.
TEST_F(InstalledMachine, AbrirProgramasByInstallTypeAndStoreModule) {
  const struct {
    int installType;
    bool storeModule;
    // downloader, point of sale, synchronisation, server program, management program
    std::vector<size_t> starts;
  } cases[] = {
      {0, false, {0, 1, 0, 1, 1}},  {1, false, {0, 1, 0, 0, 0}}, {2, false, {0, 0, 0, 0, 1}},
      {3, false, {0, 1, 0, 0, 1}},  {4, false, {0, 1, 0, 1, 2}}, {5, false, {0, 1, 0, 1, 2}},
      {-1, false, {0, 0, 0, 0, 0}}, {2, true, {0, 1, 1, 1, 0}},
  };
  auto launcher = test::MakeTestLauncher(drive_);
  // A program that cannot be started is passed over and the next one is tried.
  platform::RemoveFile(kInstallRoot + kDownloaderProgram);
  const auto starts = [] {
    std::vector<size_t> counts;
    for (const char* program : kSuitePrograms) {
      counts.push_back(test::RecordedStarts(kInstallRoot + program).size());
    }
    return counts;
  };
  for (const auto& c : cases) {
    for (const char* program : kSuitePrograms) test::RemoveRecordedCall(kInstallRoot + program);
    launcher->state.installType = c.installType;
    launcher->state.storeModule = c.storeModule;
    AbrirProgramas(*launcher);
    EXPECT_TRUE(test::Eventually([&] { return starts() == c.starts; })) << c.installType;
  }
}

// A program that its release does not vouch for is passed over like one that cannot be started;
// the others start.
TEST_F(InstalledMachine, AProgramThatFailsItsCheckIsSkipped) {
  platform::AppendFileBytes(kInstallRoot + kPointOfSaleProgram, "!");
  auto launcher = test::MakeTestLauncher(drive_);
  launcher->state.installType = 5;
  AbrirProgramas(*launcher);
  WaitForStarts(3);
  EXPECT_EQ(Started(),
            (std::vector<std::string>{kDownloaderProgram, kServerProgram, kManagementProgram}));
  const auto messages = test::LoggedMessages(*launcher);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("Arquivo não confere com a versão publicada: " + kInstallRoot +
                                  kPointOfSaleProgram + " (tamanho ",
                              0),
            0u)
      << messages[0];
}

TEST_F(InstalledMachine, OfflineTheStoreModuleFolderIsEnough) {
  platform::MakeDirectories(kInstallRoot + kStoreModuleFolder);
  auto launcher = Visit("[config]\r\ninstallType=0\r\n");
  EXPECT_TRUE(launcher->state.storeModule);
  WaitForStarts(4);
  EXPECT_EQ(Started(), (std::vector<std::string>{kDownloaderProgram, kPointOfSaleProgram,
                                                 kSyncProgram, kServerProgram}));
}

TEST_F(InstalledMachine, TheAccountControlValueIsSetBeforeTheWorkerStarts) {
  auto policies = platform::MachineRegistryKey::Open(kSystemPoliciesKey);
  const auto before = policies->ReadNumber(kEnableLuaValue);
  policies->WriteNumber(kEnableLuaValue, 1);
  auto launcher = Visit("[config]\r\ninstallType=1\r\n");
  EXPECT_EQ(policies->ReadNumber(kEnableLuaValue), 0u);
  EXPECT_FALSE(Contains(test::LoggedMessages(*launcher), kRegistryKeyError));
  if (before) {
    policies->WriteNumber(kEnableLuaValue, *before);
  } else {
    policies->DeleteValue(kEnableLuaValue);
  }
}

TEST(IniciarProcedimentos, FirstStartFetchesTheLibrariesAndShowsTheWizard) {
  test::ScratchDrive drive;
  test::WriteBytes(drive.Folder() + kTestModeMarker, "");
  Launcher launcher(drive.Folder() + "Rizuviva_launcher (1).exe", {}, UnreachableDeployment(),
                    kBrazil);
  FormCreate(launcher);
  EXPECT_TRUE(launcher.state.testMode);
  EXPECT_EQ(launcher.state.installType, -1);
  EXPECT_EQ(launcher.state.releaseChannel, "Estavel");
  RunWindowUntil(launcher.frm, [&] { return launcher.frm.page() == Page::tabinstalacao; });
  launcher.startWorker.Join();
  launcher.frm.tasks().RunPending();
  EXPECT_EQ(launcher.frm.page(), Page::tabinstalacao);
  EXPECT_FALSE(launcher.frm.closed());  // the wizard keeps the launcher open
  // In test mode nothing is fetched; the log lies beside the program.
  const auto messages = test::LoggedMessages(launcher);
  EXPECT_EQ(std::vector<std::string>(messages.end() - 6, messages.end()),
            (std::vector<std::string>{"Primeira inicialização detectada",
                                      "Baixando arquivos essenciais para instalação...",
                                      "Modo Teste, Pulando arquivo Essenciais/manifesto.txt",
                                      "Modo Teste, Pulando arquivo Essenciais/manifesto.sig",
                                      "Modo Teste, Pulando arquivo Essenciais/fbclient.dll",
                                      "Modo Teste, Pulando arquivo Essenciais/libmysql.dll"}));
  EXPECT_FALSE(launcher.state.offline);  // no connection is tried
}

TEST(IniciarProcedimentos, AnIncompleteDeploymentIsLoggedByName) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  DeploymentSettings deployment = UnreachableDeployment();
  deployment.releaseDbPassword = Secret();
  deployment.releaseDbServer.clear();
  deployment.source = "C:\\x\\rizuviva_deploy.ini";
  Launcher launcher(kInstallRoot + "Rizuviva_launcher (2).exe", {}, deployment, kBrazil);
  IniciarProcedimentos(launcher, false);
  launcher.startWorker.Join();
  EXPECT_TRUE(Contains(test::LoggedMessages(launcher),
                       "Configuração de implantação incompleta (C:\\x\\rizuviva_deploy.ini): "
                       "faltam ReleaseDbServer, ReleaseDbPassword"));
}

}  // namespace
}  // namespace rz
