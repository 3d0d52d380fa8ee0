#include "core/start_procedure.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};

// Runs the window's side of a visit until the end is requested (or a page stops it).
void RunWindowUntil(Tfrmprincipal& frm, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    frm.tasks().WaitFor(std::chrono::milliseconds(10));
    frm.tasks().RunPending();
    frm.refreshTimer();
  }
}

std::vector<std::string> LogMessages(const std::string& path) {
  std::vector<std::string> messages;
  for (const std::string& line : platform::ReadTextFile(path).lines) {
    const size_t at = line.find("][Launcher] : ");
    messages.push_back(at == std::string::npos ? line : line.substr(at + 14));
  }
  return messages;
}

DeploymentSettings QuickDeployment() {
  DeploymentSettings deployment;
  deployment.releaseBaseUrl = "http://127.0.0.1:9/";
  deployment.cnpjLookupUrl = "http://127.0.0.1:9";
  deployment.releaseDbServer = "127.0.0.1";
  deployment.releaseDbName = deployment.releaseDbUser = "x";
  deployment.releaseDbPassword = deployment.localDbPassword = Secret("x");
  deployment.welcomePause = std::chrono::milliseconds(0);
  return deployment;
}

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

TEST(IniciarProcedimentos, ReadsTheSettingsAndRunsToTheEnd) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  test::WriteBytes(kSettingsFilePath, "[config]\r\ninstallType=4\r\nrelease=Beta\r\n");
  Launcher launcher(kInstallRoot + kLauncherFileName, {}, QuickDeployment(), kBrazil);
  FormCreate(launcher);
  EXPECT_EQ(launcher.state.installType, 4);
  EXPECT_EQ(launcher.state.releaseChannel, "Beta");
  EXPECT_FALSE(launcher.state.testMode);
  RunWindowUntil(launcher.frm, [&] { return launcher.frm.closed(); });
  EXPECT_TRUE(launcher.frm.closed());
  launcher.startWorker.Join();
  EXPECT_EQ(LogMessages(kInstallRoot + kLogFileName),
            (std::vector<std::string>{"Verificando arquivos do sistema...", "Bem vindo!"}));
  EXPECT_EQ(launcher.frm.barradeProgresso().value, launcher.frm.barradeProgresso().max);
}

TEST(IniciarProcedimentos, FirstStartShowsTheWizardAndLogsBesideTheProgram) {
  test::ScratchDrive drive;
  test::WriteBytes(drive.Folder() + kTestModeMarker, "");
  Launcher launcher(drive.Folder() + "Rizuviva_launcher (1).exe", {}, QuickDeployment(), kBrazil);
  FormCreate(launcher);
  EXPECT_TRUE(launcher.state.testMode);
  EXPECT_EQ(launcher.state.installType, -1);
  EXPECT_EQ(launcher.state.releaseChannel, "Estavel");
  RunWindowUntil(launcher.frm, [&] { return launcher.frm.page() == Page::tabinstalacao; });
  launcher.startWorker.Join();
  launcher.frm.tasks().RunPending();
  EXPECT_EQ(launcher.frm.page(), Page::tabinstalacao);
  EXPECT_FALSE(launcher.frm.closed());  // the wizard keeps the launcher open
  EXPECT_EQ(LogMessages(drive.Folder() + kLogFileName),
            (std::vector<std::string>{"Primeira inicialização detectada"}));
}

TEST(IniciarProcedimentos, AnIncompleteDeploymentIsLoggedByName) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  DeploymentSettings deployment = QuickDeployment();
  deployment.releaseDbPassword = Secret();
  deployment.releaseDbServer.clear();
  deployment.source = "C:\\x\\rizuviva_deploy.ini";
  Launcher launcher(kInstallRoot + kLauncherFileName, {}, deployment, kBrazil);
  IniciarProcedimentos(launcher, false);
  launcher.startWorker.Join();
  const auto messages = LogMessages(kInstallRoot + kLogFileName);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(),
            "Configuração de implantação incompleta (C:\\x\\rizuviva_deploy.ini): faltam "
            "ReleaseDbServer, ReleaseDbPassword");
}

}  // namespace
}  // namespace rz
