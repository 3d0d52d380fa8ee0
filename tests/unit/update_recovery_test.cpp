// The recovery of an update cut short, driven by the journal the walk left in the install root:
// a journal the launcher wrote puts the installed version back; one it could not have written,
// or one it cannot read, moves nothing and keeps every update away until someone looks at it.
#include "update/update_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"

#ifndef _WIN32
#include <filesystem>
#endif

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};
const std::string kHeader = "RIZUVIVA-DIARIO 1\r\nversao 2.4 2.5\r\n";
const std::string kBackups = "copias C:\\Dezodivurov\\Backups\\2,4\\\r\n";

class UpdateRecoveryTest : public testing::Test {
 protected:
  UpdateRecoveryTest() {
    drive_.CreateInstallRoot();
    SettingsFile settings(kSettingsFilePath, kBrazil);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
    launcher_ = test::MakeTestLauncher(drive_);
  }

  bool Recover() { return RecuperarAtualizacaoInterrompida(*launcher_); }
  std::vector<std::string> Log() const { return test::LoggedMessages(*launcher_); }
  bool Logged(const std::string& start) const {
    for (const std::string& line : Log()) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }

  test::ScratchDrive drive_;
  std::unique_ptr<Launcher> launcher_;
};

// The walk replaced one file (its backup noted) and added another: both go back to what the
// installed version had, and the prepared version is cancelled.
TEST_F(UpdateRecoveryTest, TheInstalledVersionComesBackWhole) {
  test::WriteBytes(kBackupsFolder + "2,4\\PDV\\a.exe", "a 2.4");
  test::WriteBytes(kInstallRoot + "PDV\\a.exe", "a 2.5");
  test::WriteBytes(kInstallRoot + "PDV\\novo.txt", "novo 2.5");
  test::WriteBytes(kUpdateJournalPath, kHeader + kBackups +
                                           "inicio PDV\\a.exe\r\ncopia PDV\\a.exe\r\n"
                                           "novo PDV\\a.exe\r\nbaixado PDV\\novo.txt\r\n");
  EXPECT_TRUE(Recover());
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\a.exe"), "a 2.4");
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "PDV\\novo.txt"));
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
  EXPECT_EQ(
      SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0),
      2.4);
  EXPECT_TRUE(Logged("Atualização interrompida: versão anterior restaurada"));
}

// The walk moved b.exe into the backups and was cut before it noted the move: the backup goes
// back by a move, so that a recovery cut short in its turn leaves either the whole file at its
// path or its backup, never a half copy that the next recovery would take for the installed file.
TEST_F(UpdateRecoveryTest, AMoveIntoTheBackupsThatWasNotNotedGoesBackWhole) {
  test::WriteBytes(kBackupsFolder + "2,4\\PDV\\b.exe", "b 2.4");
  platform::MakeDirectories(kInstallRoot + "PDV");
  test::WriteBytes(kUpdateJournalPath, kHeader + kBackups + "inicio PDV\\b.exe\r\n");
  EXPECT_TRUE(Recover());
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\b.exe"), "b 2.4");
  EXPECT_FALSE(platform::FileExists(kBackupsFolder + "2,4\\PDV\\b.exe"));
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
}

// From the line that says the database steps began, the update is finished rather than taken
// back: the new files stay over a database that the new version's script may have changed, the
// steps that had not ended run (the comparison tool's three runs again unless they ended; the
// script from the statement after the last one committed) and the version is committed.
TEST_F(UpdateRecoveryTest, ADatabaseStepCutShortIsFinishedNotTakenBack) {
  const std::string tool = kToolsFolder + "sincrobase.exe";
  test::InstallRecorder(tool);
  test::Vouch(tool);
  const struct {
    const char* name;
    std::string steps;
    size_t comparisons;
    bool script;
  } cases[] = {
      {"cut in the comparison", "banco Dependencias\\Script.fsql\r\n", 3, true},
      {"cut in the script", "banco Dependencias\\Script.fsql\r\ncomparado\r\nscript 2\r\n", 0,
       true},
      {"cut after the script", "banco Dependencias\\Script.fsql\r\ncomparado\r\nscript fim\r\n", 0,
       false},
  };
  for (const auto& c : cases) {
    const size_t logged = Log().size();
    const auto loggedNow = [&](const std::string& line) {
      const auto log = Log();
      return std::find(log.begin() + static_cast<std::ptrdiff_t>(logged), log.end(), line) !=
             log.end();
    };
    test::RemoveRecordedCall(tool);
    test::WriteBytes(kBackupsFolder + "2,4\\PDV\\a.exe", "a 2.4");
    test::WriteBytes(kInstallRoot + "PDV\\a.exe", "a 2.5");
    test::WriteBytes(kUpdateFolder + "PDV\\a.exe", "a 2.5");
    SettingsFile(kSettingsFilePath, kBrazil).WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
    test::WriteBytes(kUpdateJournalPath,
                     kHeader + kBackups + "inicio PDV\\a.exe\r\ncopia PDV\\a.exe\r\n" + c.steps);
    launcher_ = test::MakeTestLauncher(drive_);
    EXPECT_TRUE(Recover()) << c.name;
    EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\a.exe"), "a 2.5") << c.name;
    EXPECT_EQ(
        SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.5)
        << c.name;
    EXPECT_FALSE(platform::FileExists(kUpdateJournalPath)) << c.name;
    EXPECT_EQ(test::RecordedStarts(tool).size(), c.comparisons) << c.name;
    EXPECT_EQ(
        loggedNow("Executando Linhas do Script: " + kInstallRoot + "Dependencias\\Script.fsql"),
        c.script)
        << c.name;
    EXPECT_TRUE(
        loggedNow("Atualização interrompida durante os passos do banco: versão 2,5 confirmada"))
        << c.name << testing::PrintToString(Log());
    EXPECT_FALSE(Logged("Atualização interrompida: versão anterior restaurada")) << c.name;
  }
}

// A journal is acted on only when the launcher could have written it: its backups where an update
// of its installed version keeps them, every entry under the install root. A doctored one would
// have the launcher copy an administrator's file into the install root, or remove files outside.
TEST_F(UpdateRecoveryTest, AJournalTheLauncherCouldNotHaveWrittenMovesNothing) {
  const struct {
    const char* name;
    std::string journal;
    const char* logged;
  } cases[] = {
      {"backups outside the install root",
       kHeader + "copias @\r\ninicio senhas.txt\r\ncopia senhas.txt\r\n",
       "Diário de atualização recusado, mantido: pasta de cópias @"},
      {"another version's backups",
       kHeader + "copias C:\\Dezodivurov\\Backups\\2,3\\\r\ninicio senhas.txt\r\n",
       "Diário de atualização recusado, mantido: pasta de cópias"},
      {"an entry that leaves the install root",
       kHeader + kBackups + "inicio ..\\Fora\\senhas.txt\r\n",
       "Diário de atualização recusado, mantido: Caminho recusado: fora da pasta de instalação"},
      {"an added file elsewhere on the drive", kHeader + kBackups + "baixado @senhas.txt\r\n",
       "Diário de atualização recusado, mantido: Caminho recusado: fora da pasta de instalação"},
      {"an unreadable journal", kHeader + "copias C:\\Dezodivurov\\Backups\\2,4\\\r\nvirou\r\n",
       "Diário de atualização ilegível, mantido: "},
      {"a header that is not whole", "RIZUVIVA-DIARIO 1\r\nversao 2.4 2.5\r\n",
       "Diário de atualização ilegível, mantido: "},
      {"database steps of another script", kHeader + kBackups + "banco @senhas.txt\r\n",
       "Diário de atualização recusado, mantido: script @senhas.txt não é o de uma atualização"},
  };
  // "@" stands for a folder outside the install root that holds an administrator's file.
  const auto outside = [](std::string text, const std::string& folder) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
      text.replace(at, 1, folder);
      at += folder.size();
    }
    return text;
  };
  for (const auto& c : cases) {
    test::ScratchDrive drive;
    drive.CreateInstallRoot();
    launcher_ = test::MakeTestLauncher(drive);
    const std::string secretsFolder = drive.Folder() + "segredos\\";
    test::WriteBytes(secretsFolder + "senhas.txt", "senha do administrador");
    test::WriteBytes(kBackupsFolder + "2,3\\senhas.txt", "senha de outra versão");
    const std::string journal = outside(c.journal, secretsFolder);
    test::WriteBytes(kUpdateJournalPath, journal);

    EXPECT_FALSE(Recover()) << c.name;
    EXPECT_EQ(test::ReadBytes(kUpdateJournalPath), journal) << c.name;
    EXPECT_FALSE(platform::FileExists(kInstallRoot + "senhas.txt")) << c.name;
    EXPECT_EQ(test::ReadBytes(secretsFolder + "senhas.txt"), "senha do administrador") << c.name;
    EXPECT_TRUE(Logged(outside(c.logged, secretsFolder)))
        << c.name << testing::PrintToString(Log());
    EXPECT_FALSE(Logged("Atualização interrompida: versão anterior restaurada")) << c.name;
  }
}

#ifndef _WIN32
// A folder of the install root that is a link to another place: the recovery removes nothing and
// restores nothing through it, and the journal stays.
TEST_F(UpdateRecoveryTest, NothingIsPutBackThroughALink) {
  const std::string outside = drive_.Folder() + "fora\\";
  test::WriteBytes(outside + "importante.txt", "de outro lugar");
  std::filesystem::create_directory_symlink(platform::NativePath(outside),
                                            platform::NativePath(kInstallRoot + "PDV"));
  const std::string journal = kHeader + kBackups + "baixado PDV\\importante.txt\r\n";
  test::WriteBytes(kUpdateJournalPath, journal);
  EXPECT_FALSE(Recover());
  EXPECT_EQ(test::ReadBytes(outside + "importante.txt"), "de outro lugar");
  EXPECT_EQ(test::ReadBytes(kUpdateJournalPath), journal);
  EXPECT_TRUE(Logged("Ligação recusada dentro da pasta de instalação: C:\\Dezodivurov\\PDV"));
}
#endif

}  // namespace
}  // namespace rz
