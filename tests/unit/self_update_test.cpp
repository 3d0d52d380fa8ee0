// The launcher's move into the install root and its self-update, with the recording program
// standing in for the launcher that gets restarted.
#include "update/self_update.h"

#include <gtest/gtest.h>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/recorded_call.h"
#include "support/scratch_drive.h"

#ifndef _WIN32
#include <unistd.h>

#include <filesystem>

#include "platform/posix/host_path.h"
#endif
#include "support/test_launcher.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};
const std::string kTarget = kInstallRoot + kLauncherFileName;

class SelfUpdateTest : public testing::Test {
 protected:
  SelfUpdateTest() { drive_.CreateInstallRoot(); }

  std::unique_ptr<Launcher> LauncherAt(const std::string& programPath,
                                       std::vector<std::string> arguments = {}) {
    return std::make_unique<Launcher>(programPath, std::move(arguments), DeploymentSettings(),
                                      kBrazil);
  }

  static void Versions(double geral, double up) {
    SettingsFile settings(kSettingsFilePath, kBrazil);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeral, geral);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, up);
  }

  static std::vector<std::string> LogMessages() {
    return test::LogMessagesIn(kInstallRoot + kLogFileName);
  }

  // The restart that the launcher made, as the restarted program recorded it.
  static std::vector<std::string> RestartArguments() {
    std::optional<test::RecordedCall> call;
    EXPECT_TRUE(
        test::Eventually([&] { return (call = test::ReadRecordedCall(kTarget)).has_value(); }));
    return call ? call->arguments : std::vector<std::string>{"(no restart)"};
  }

  test::ScratchDrive drive_;
};

TEST_F(SelfUpdateTest, ANewVersionReplacesTheLauncherAndRestartsWithCap) {
  Versions(2.4, 2.5);
  test::WriteBytes(kTarget, "launcher 2.4");
  test::InstallRecorder(kUpdateFolder + kLauncherFileName);
  auto launcher = LauncherAt(kTarget);
  EXPECT_EQ(VerificarVersaoLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_TRUE(launcher->state.launcherUpdating);
  EXPECT_EQ(test::ReadBytes(kTarget), test::ReadBytes(kUpdateFolder + kLauncherFileName));
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "Backups\\2,4\\" + kLauncherFileName), "launcher 2.4");
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"Versão nova do launcher encontrada, atualizando para v2,5.",
                                      "Atualizando arquivo Rizuviva_launcher.exe",
                                      "Rizuviva_launcher.exe atualizado.", "Reiniciando..."}));
  EXPECT_EQ(RestartArguments(), std::vector<std::string>{"-cap"});
}

TEST_F(SelfUpdateTest, TheRestartedLauncherGoesOnWithTheUpdate) {
  Versions(2.4, 2.5);
  test::WriteBytes(kTarget, "launcher 2.5");
  test::WriteBytes(kUpdateFolder + kLauncherFileName, "launcher 2.5");
  auto launcher = LauncherAt(kTarget, {"-cap"});
  EXPECT_EQ(VerificarVersaoLauncher(*launcher), Continuacao::Prosseguir);
  EXPECT_TRUE(launcher->state.launcherUpdating);
  EXPECT_EQ(LogMessages().back(), "Prosseguindo atualização...");
}

TEST_F(SelfUpdateTest, VersionsThatAreEqualMeanNoNewVersion) {
  const struct {
    bool settingsFile;
    double geral;
    double up;
    Continuacao expected;
    const char* message;
  } cases[] = {
      {false, 0, 0, Continuacao::Prosseguir, "Launcher está na última versão!"},  // 0.91 twice
      {true, 2.5, 2.5, Continuacao::Prosseguir, "Launcher está na última versão!"},
      // A lower prepared version counts as new; without a file in Update it cannot be taken.
      {true, 2.5, 2.4, Continuacao::Encerrar,
       "Falha ao atualizar Launcher! Não será possível prosseguir com o resto da atualização."},
  };
  for (const auto& c : cases) {
    if (platform::FileExists(kSettingsFilePath)) platform::RemoveFile(kSettingsFilePath);
    if (c.settingsFile) Versions(c.geral, c.up);
    test::WriteBytes(kTarget, "installed");
    auto launcher = LauncherAt(kTarget);
    EXPECT_EQ(VerificarVersaoLauncher(*launcher), c.expected) << c.message;
    EXPECT_EQ(LogMessages().back(), c.message);
  }
}

TEST_F(SelfUpdateTest, AFailedSelfUpdatePutsTheInstalledLauncherBack) {
  Versions(2.4, 2.5);
  test::WriteBytes(kTarget, "launcher 2.4");
  auto launcher = LauncherAt(kTarget);
  EXPECT_EQ(VerificarVersaoLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_EQ(test::ReadBytes(kTarget), "launcher 2.4");
  const auto messages = LogMessages();
  EXPECT_EQ(std::vector<std::string>(messages.end() - 2, messages.end()),
            (std::vector<std::string>{
                "Erro ao atualizar arquivo Rizuviva_launcher.exe. Arquivo Rizuviva_launcher.exe "
                "não encontrado na pasta de atualização",
                "Falha ao atualizar Launcher! Não será possível prosseguir com o resto da "
                "atualização."}));
}

TEST_F(SelfUpdateTest, ALauncherStartedElsewhereMovesInAndRestartsWithCup) {
  const std::string downloads = drive_.Folder() + "Users\\loja\\Downloads\\";
  const std::string running = downloads + kLauncherFileName;
  test::InstallRecorder(running);
  test::WriteBytes(downloads + kDeploymentFileName, "[deploy]\r\nReleaseDbName=releases\r\n");
  test::WriteBytes(kTarget, "older launcher");
  auto launcher = LauncherAt(running);
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"Launcher já instalado em " + downloads +
                                                    ", Trocando para C:\\Dezodivurov\\..."});
  EXPECT_FALSE(platform::FileExists(running));  // moved, not copied
  EXPECT_EQ(test::ReadBytes(kInstallRoot + kDeploymentFileName),
            "[deploy]\r\nReleaseDbName=releases\r\n");
  EXPECT_EQ(RestartArguments(), std::vector<std::string>{"-cup"});
  launcher->frm.tasks().RunPending();
  EXPECT_TRUE(launcher->frm.closed());
}

#ifndef _WIN32
// A launcher on another volume than drive C (here /dev/shm, a memory file system) cannot be
// renamed into the install root: it is copied there whole, and the installed one is replaced.
TEST_F(SelfUpdateTest, ALauncherOnAnotherVolumeIsCopiedIntoPlace) {
  const std::filesystem::path folder = "/dev/shm/rz-self-update-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string running = platform::posix::WindowsPathOf((folder / kLauncherFileName).string());
  test::InstallRecorder(running);
  test::WriteBytes(kTarget, "older launcher");
  auto launcher = LauncherAt(running);
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_EQ(test::ReadBytes(kTarget), test::ReadBytes(running));
  EXPECT_FALSE(platform::FileExists(kTarget + ".new"));
  EXPECT_EQ(RestartArguments(), std::vector<std::string>{"-cup"});
  std::filesystem::remove_all(folder);
}
#endif

TEST_F(SelfUpdateTest, AnInstallRootWithoutLauncherGetsTheRunningOne) {
  const std::string running = drive_.Folder() + kLauncherFileName;
  test::InstallRecorder(running);
  auto launcher = LauncherAt(running);
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{"Realizando instalação de launcher..."});
  EXPECT_EQ(RestartArguments(), std::vector<std::string>{"-cup"});
}

TEST_F(SelfUpdateTest, ALauncherInTheInstallRootGoesOnWhateverTheLetterCase) {
  test::WriteBytes(kTarget, "installed");
  auto launcher = LauncherAt("c:\\dezodivurov\\Rizuviva_launcher.exe");
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Prosseguir);
  EXPECT_EQ(LogMessages(), std::vector<std::string>{});
  EXPECT_EQ(test::ReadBytes(kTarget), "installed");
}

}  // namespace
}  // namespace rz
