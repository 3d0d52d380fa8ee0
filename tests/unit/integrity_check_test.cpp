// The check before a program the launcher fetched is started, against the release tree that the
// vendor's tool signed for this test run (ctest fixture signed_release): the recording program is
// the release's installer and programs, and what the check refuses never runs.
#include "system/integrity_check.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/layout.h"
#include "core/path_text.h"
#include "platform/files.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/windows_integration.h"
#include "update/file_replacement.h"

namespace rz {
namespace {

const std::string kInstaller = kInstallRoot + "Dependencias\\Instalador Firebird.exe";
const std::string kChannelManifest = KeptManifestFolder("Estavel") + "manifesto.txt";
const std::string kRefused = "Arquivo não confere com a versão publicada: ";
const std::string kRefusedChannel = "manifesto recusado em " + kChannelManifest + ": ";

// The lines of the check's refusals in the log.
std::vector<std::string> Refusals(const Launcher& launcher) {
  std::vector<std::string> refusals;
  for (const std::string& message : test::LoggedMessages(launcher)) {
    if (message.rfind(kRefused, 0) == 0) refusals.push_back(message);
  }
  return refusals;
}

void ChangeByte(const std::string& path, size_t at) {
  std::string bytes = test::ReadBytes(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  test::WriteBytes(path, bytes);
}

// A machine on which the walks have installed the channel's files and the tools, each folder's
// manifest kept where the check looks for it.
struct InstalledMachine {
  InstalledMachine() {
    drive.CreateInstallRoot();
    test::InstallSignedFolder("Estavel", kInstallRoot, KeptManifestFolder("Estavel"));
    test::InstallSignedFolder("Ferramentas", kToolsFolder, KeptManifestFolder("Ferramentas"));
    launcher = test::MakeTestLauncher(drive);
  }
  test::ScratchDrive drive;
  std::unique_ptr<Launcher> launcher;
};

TEST(IntegrityCheck, OnlyWhatTheSignedManifestListsStarts) {
  const struct {
    const char* name;
    std::function<void(Launcher&)> spoil;
    std::string program;
    std::string reason;  // empty: the program starts
  } cases[] = {
      {"as published", [](Launcher&) {}, kInstaller, ""},
      {"letters in another case", [](Launcher&) {}, UpperAsciiLetters(kInstaller), ""},
      {"one byte changed", [](Launcher&) { ChangeByte(kInstaller, 100); }, kInstaller,
       "SHA-256 difere do publicado em C:\\Dezodivurov\\Manifestos\\Estavel\\manifesto.txt"},
      {"one byte more", [](Launcher&) { platform::AppendFileBytes(kInstaller, "x"); }, kInstaller,
       "tamanho "},
      {"a file the manifest does not list",
       [](Launcher&) {
         platform::CopyFileTo(kInstaller, kInstallRoot + "Dependencias\\Outro.exe", false);
       },
       kInstallRoot + "Dependencias\\Outro.exe",
       "não consta de C:\\Dezodivurov\\Manifestos\\Estavel\\manifesto.txt"},
      {"a tool's name outside the tools folder",
       [](Launcher&) {
         platform::CopyFileTo(kToolsFolder + "7z.exe", kInstallRoot + "7z.exe", false);
       },
       kInstallRoot + "7z.exe", "não consta de "},
      {"a manifest signed with another key",
       [](Launcher&) {
         for (const char* name : {"manifesto.txt", "manifesto.sig"}) {
           platform::CopyFileTo(test::OtherKeyRelease(std::string("Estavel\\") + name),
                                KeptManifestFolder("Estavel") + name, true);
         }
       },
       kInstaller, kRefusedChannel + "assinatura não confere"},
      {"a truncated manifest",
       [](Launcher&) {
         const std::string bytes = test::ReadBytes(kChannelManifest);
         test::WriteBytes(kChannelManifest, bytes.substr(0, bytes.size() - 20));
       },
       kInstaller, kRefusedChannel + "assinatura não confere"},
      {"a truncated manifest signed as it is",
       [](Launcher&) {
         const std::string bytes = test::ReadBytes(kChannelManifest);
         test::WriteBytes(kChannelManifest, bytes.substr(0, bytes.size() - 20));
         test::SignManifestFile(kChannelManifest);
       },
       kInstaller, kRefusedChannel + "linha "},
      {"another folder's manifest in the channel's place",
       [](Launcher&) {
         for (const char* name : {"manifesto.txt", "manifesto.sig"}) {
           platform::CopyFileTo(KeptManifestFolder("Ferramentas") + name,
                                KeptManifestFolder("Estavel") + name, true);
         }
       },
       kInstaller, kRefusedChannel + "é da pasta Ferramentas"},
      {"a garbled signature",
       [](Launcher&) {
         test::WriteBytes(KeptManifestFolder("Estavel") + "manifesto.sig", "assinatura\r\n");
       },
       kInstaller, kRefusedChannel + "assinatura ilegível"},
      {"no manifest", [](Launcher&) { platform::RemoveFile(kChannelManifest); }, kInstaller,
       "nenhum manifesto publicado encontrado"},
      {"test mode without a manifest",
       [](Launcher& launcher) {
         launcher.state.testMode = true;
         platform::RemoveFile(kChannelManifest);
       },
       kInstaller, "nenhum manifesto publicado encontrado"},
      {"another channel", [](Launcher& launcher) { launcher.state.releaseChannel = "Beta"; },
       kInstaller, "nenhum manifesto publicado encontrado"},
      {"no release key", [](Launcher& launcher) { launcher.deployment.releasePublicKey.clear(); },
       kInstaller, "ReleasePublicKey ausente"},
      {"a release key off the curve",
       [](Launcher& launcher) {
         launcher.deployment.releasePublicKey = "04" + std::string(128, '0');
       },
       kInstaller, "ReleasePublicKey inválida"},
      {"a release key that is no hex",
       [](Launcher& launcher) { launcher.deployment.releasePublicKey[10] = 'x'; }, kInstaller,
       "ReleasePublicKey inválida"},
      {"a program outside the install root",
       [](Launcher& launcher) {
         platform::CopyFileTo(kInstaller, launcher.ProgramFolder() + "Instalador.exe", false);
       },
       "", "fora das pastas publicadas"},
  };
  for (const auto& c : cases) {
    InstalledMachine machine;
    Launcher& launcher = *machine.launcher;
    c.spoil(launcher);
    const std::string program =
        c.program.empty() ? launcher.ProgramFolder() + "Instalador.exe" : c.program;
    const bool started = ExecutarProcesso(launcher, program, 0, true, "/S");
    EXPECT_EQ(started, c.reason.empty()) << c.name;
    EXPECT_EQ(test::ReadRecordedCall(program).has_value(), started) << c.name;
    const auto refusals = Refusals(launcher);
    if (started) {
      EXPECT_EQ(refusals, std::vector<std::string>{}) << c.name;
      continue;
    }
    ASSERT_EQ(refusals.size(), 1u) << c.name;
    const std::string prefix = kRefused + program + " (";
    EXPECT_EQ(refusals[0].rfind(prefix, 0), 0u) << c.name << ": " << refusals[0];
    EXPECT_NE(refusals[0].find(c.reason, prefix.size()), std::string::npos)
        << c.name << ": " << refusals[0];
  }
}

// The elevated start asks the same question and answers a refusal as a refused start.
TEST(IntegrityCheck, AnElevatedStartOfAChangedProgramIsRefused) {
  InstalledMachine machine;
  const std::string program = kInstallRoot + kPointOfSaleProgram;
  ChangeByte(program, 200);
  EXPECT_FALSE(ExecutarComoAdmin(*machine.launcher, platform::DesktopWindowHandle(), program, ""));
  EXPECT_EQ(Refusals(*machine.launcher).size(), 1u);
  EXPECT_FALSE(test::ReadRecordedCall(program).has_value());
}

// Where a file lies says which manifests may vouch for it: the tools folder has its own, the
// store module's files have "Ruvelina"'s; a file that does not exist fails as its start would,
// without a word.
TEST(IntegrityCheck, EachFolderHasTheManifestsOfWhereItCameFrom) {
  InstalledMachine machine;
  Launcher& launcher = *machine.launcher;
  EXPECT_TRUE(VerificarIntegridade(launcher, kToolsFolder + "sincrobase.exe"));
  EXPECT_TRUE(VerificarIntegridade(launcher, kToolsFolder + "7z.exe"));

  test::InstallSignedFolder("Ruvelina", kInstallRoot, KeptManifestFolder("Ruvelina"));
  EXPECT_TRUE(VerificarIntegridade(launcher, kInstallRoot + kStoreModuleProgram));
  launcher.state.releaseChannel = "Beta";
  EXPECT_TRUE(VerificarIntegridade(launcher, kInstallRoot + kStoreModuleProgram));
  EXPECT_FALSE(VerificarIntegridade(launcher, kInstallRoot + kPointOfSaleProgram));

  // A tool listed in the channel's manifest under the tools folder's path does not pass: the
  // channel's manifest does not speak for the tools folder.
  platform::CopyFileTo(kInstallRoot + kPointOfSaleProgram, kToolsFolder + "PDV.exe", false);
  launcher.state.releaseChannel = "Estavel";
  EXPECT_FALSE(VerificarIntegridade(launcher, kToolsFolder + "PDV.exe"));
  EXPECT_EQ(Refusals(launcher).size(), 2u);

  EXPECT_FALSE(VerificarIntegridade(launcher, kToolsFolder + "ausente.exe"));
  EXPECT_EQ(Refusals(launcher).size(), 2u);
}

// The programs copied from the Update folder are vouched for by the manifest that the downloader
// put there with them, and after the commit's purge by the copy the commit kept.
TEST(IntegrityCheck, ProgramsFromTheUpdateFolderKeepTheManifestTheyCameWith) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  auto launcher = test::MakeTestLauncher(drive);
  launcher->state.versaoGeral = 2.4;
  launcher->state.versaoGeralUp = 2.5;
  test::WriteBytes(kInstallRoot + kPointOfSaleProgram, "pdv 2.4");
  test::InstallSignedFolder("Estavel", kUpdateFolder, kUpdateFolder);

  ASSERT_TRUE(AtualizarArquivo(*launcher, kPointOfSaleProgram));
  EXPECT_TRUE(VerificarIntegridade(*launcher, kInstallRoot + kPointOfSaleProgram));
  ConfirmarAtualizacao(*launcher);
  EXPECT_EQ(platform::ListFiles(kUpdateFolder), std::vector<std::string>{});
  EXPECT_TRUE(ExecutarProcesso(*launcher, kInstallRoot + kPointOfSaleProgram, 0, true, ""));
  EXPECT_EQ(test::ReadBytes(kInstalledVersionManifestFolder + "manifesto.txt"),
            test::ReadBytes(test::SignedRelease("Estavel\\manifesto.txt")));

  // A commit whose Update folder brought no manifest keeps the one kept before.
  ConfirmarAtualizacao(*launcher);
  EXPECT_TRUE(VerificarIntegridade(*launcher, kInstallRoot + kPointOfSaleProgram));
  EXPECT_EQ(Refusals(*launcher), std::vector<std::string>{});
}

}  // namespace
}  // namespace rz
