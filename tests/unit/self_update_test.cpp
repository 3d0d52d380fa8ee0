// The launcher's move into the install root and its self-update, with the recording program
// standing in for the launcher that gets restarted.
#include "update/self_update.h"

#include <gtest/gtest.h>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/wide.h"
#else
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "platform/posix/host_path.h"
#endif
#include "support/skip.h"
#include "support/test_launcher.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};
const std::string kTarget = kInstallRoot + kLauncherFileName;

class SelfUpdateTest : public testing::Test {
 protected:
  SelfUpdateTest() { drive_.CreateInstallRoot(); }

  // A launcher that runs the file at programPath: its bytes are the running program's.
  std::unique_ptr<Launcher> LauncherAt(const std::string& programPath,
                                       std::vector<std::string> arguments = {}) {
    auto launcher = std::make_unique<Launcher>(programPath, std::move(arguments),
                                               test::TestDeployment(), kBrazil);
    if (platform::FileExists(programPath)) {
      launcher->runningProgramDigest = platform::Sha256OfFile(programPath);
    }
    return launcher;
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
  test::Vouch(kUpdateFolder + kLauncherFileName);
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

// The prepared launcher is the downloader's: a signed manifest (the one that came with it in the
// Update folder, or the channel's) must vouch for it before it replaces the installed one. One
// that no release publishes, here with no release server to fetch it from, replaces nothing and
// cancels the prepared version; the visit goes on with the installed launcher.
TEST_F(SelfUpdateTest, APreparedLauncherThatTheUpdatesManifestDoesNotListReplacesNothing) {
  Versions(2.4, 2.5);
  test::WriteBytes(kTarget, "launcher 2.4");
  test::InstallRecorder(kUpdateFolder + kLauncherFileName);
  test::Vouch(kUpdateFolder + kLauncherFileName);
  platform::AppendFileBytes(kUpdateFolder + kLauncherFileName, "!");
  auto launcher = LauncherAt(kTarget);
  EXPECT_EQ(VerificarVersaoLauncher(*launcher), Continuacao::Prosseguir);
  EXPECT_FALSE(launcher->state.launcherUpdating);
  EXPECT_EQ(test::ReadBytes(kTarget), "launcher 2.4");
  EXPECT_EQ(LogMessages().back(),
            "Atualização cancelada: Rizuviva_launcher.exe não confere com a versão publicada; "
            "nada foi substituído");
  EXPECT_EQ(
      SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0),
      2.4);
  EXPECT_FALSE(test::ReadRecordedCall(kTarget).has_value());
}

TEST_F(SelfUpdateTest, TheRestartedLauncherGoesOnWithTheUpdate) {
  Versions(2.4, 2.5);
  test::WriteBytes(kTarget, "launcher 2.5");
  test::WriteBytes(kUpdateFolder + kLauncherFileName, "launcher 2.5");
  test::Vouch(kUpdateFolder + kLauncherFileName);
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

// The restart after the move runs without a manifest's word only the bytes that were running: a
// file put under the launcher's name between the move and the restart is checked like any other,
// and this one, which no release published, does not start.
TEST_F(SelfUpdateTest, TheRestartAfterTheMoveRunsOnlyTheRunningProgramsBytes) {
  const std::string downloads = drive_.Folder() + "Users\\loja\\Downloads\\";
  const std::string running = downloads + kLauncherFileName;
  test::InstallRecorder(running);
  auto launcher = LauncherAt(running);
  launcher->runningProgramDigest = platform::Sha256("bytes of another program");
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"Realizando instalação de launcher...",
                                      "Arquivo não confere com a versão publicada: " + kTarget +
                                          " (nenhum manifesto publicado encontrado)"}));
  EXPECT_FALSE(test::ReadRecordedCall(kTarget).has_value());
}

// The moved launcher loses the marks of its download.
TEST_F(SelfUpdateTest, TheMovedLauncherLosesItsDownloadMarks) {
  const std::string downloads = drive_.Folder() + "Users\\loja\\Downloads\\";
  const std::string running = downloads + kLauncherFileName;
  test::InstallRecorder(running);
#ifdef _WIN32
  const std::wstring stream = platform::win32::Wide(running + ":Zone.Identifier");
  {
    const platform::win32::UniqueHandle marked(CreateFileW(
        stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!marked) RZ_SKIP() << "no alternate data streams on this system";
    DWORD written = 0;
    WriteFile(marked.get(), "[ZoneTransfer]\r\nZoneId=3\r\n", 26, &written, nullptr);
  }
  const std::wstring targetStream = platform::win32::Wide(kTarget + ":Zone.Identifier");
#else
  const std::string host = platform::posix::HostPath(running);
  const std::string origin = "https://example.com/Rizuviva_launcher.exe";
  if (setxattr(host.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0) {
    RZ_SKIP() << "no user extended attributes on this file system";
  }
#endif
  auto launcher = LauncherAt(running);
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Encerrar);
  ASSERT_TRUE(platform::FileExists(kTarget));
#ifdef _WIN32
  EXPECT_EQ(GetFileAttributesW(targetStream.c_str()), INVALID_FILE_ATTRIBUTES);
#else
  char value[256];
  EXPECT_LT(getxattr(platform::posix::HostPath(kTarget).c_str(), "user.xdg.origin.url", value,
                     sizeof value),
            0);
#endif
  RestartArguments();
}

#ifndef _WIN32
// A launcher on another volume than drive C (here /dev/shm, a memory file system) cannot be
// renamed into the install root: it is copied there whole, and the installed one is replaced.
// The running launcher on a memory file system, and an older one installed on drive C.
class OtherVolume : public SelfUpdateTest {
 protected:
  OtherVolume() {
    std::filesystem::create_directories(folder_);
    test::InstallRecorder(running_);
    test::WriteBytes(kTarget, "older launcher");
  }
  ~OtherVolume() override { std::filesystem::remove_all(folder_); }

  const std::filesystem::path folder_ = "/dev/shm/rz-self-update-" + std::to_string(getpid());
  const std::string running_ =
      platform::posix::WindowsPathOf((folder_ / kLauncherFileName).string());
};

TEST_F(OtherVolume, ALauncherOnAnotherVolumeIsCopiedIntoPlace) {
  const std::string& running = running_;
  auto launcher = LauncherAt(running);
  EXPECT_EQ(InstalarLauncher(*launcher), Continuacao::Encerrar);
  EXPECT_EQ(test::ReadBytes(kTarget), test::ReadBytes(running));
  EXPECT_FALSE(platform::FileExists(kTarget + ".new"));
  EXPECT_EQ(RestartArguments(), std::vector<std::string>{"-cup"});
}

// A copy across volumes that is cut short (a full volume; here a file size limit) leaves the
// installed launcher whole and nothing beside it.
TEST_F(OtherVolume, ACopyCutShortLeavesTheInstalledLauncherWhole) {
  auto launcher = LauncherAt(running_);

  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  const auto previousSignal = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = previous;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const Continuacao result = InstalarLauncher(*launcher);
  setrlimit(RLIMIT_FSIZE, &previous);
  signal(SIGXFSZ, previousSignal);

  EXPECT_EQ(result, Continuacao::Encerrar);
  EXPECT_EQ(test::ReadBytes(kTarget), "older launcher");
  EXPECT_FALSE(platform::FileExists(kTarget + ".new"));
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
