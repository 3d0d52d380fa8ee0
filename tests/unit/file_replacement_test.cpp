// Replacing installed files from the Update folder, with backups, revert, cancel and confirm, on
// a scratch drive C.
#include "update/file_replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/link_guard.h"
#include "update/listing_walk.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"
#else
#include <cstdlib>
#include <filesystem>

#include "platform/posix/host_path.h"
#include "test_paths.h"
#endif

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};

class FileReplacementTest : public testing::Test {
 protected:
  FileReplacementTest()
      : launcher_(kInstallRoot + kLauncherFileName, {}, test::TestDeployment(), kBrazil) {
    drive_.CreateInstallRoot();
    launcher_.state.versaoGeral = 2.5;
    launcher_.state.versaoGeralUp = 2.6;
  }

  static void Installed(const std::string& relativePath, const std::string& content) {
    test::WriteBytes(kInstallRoot + relativePath, content);
  }
  // The downloader's work: the new file in the Update folder, vouched for by its manifest.
  static void Prepared(const std::string& relativePath, const std::string& content) {
    test::WriteBytes(kUpdateFolder + relativePath, content);
    test::Vouch(kUpdateFolder + relativePath);
  }
  static std::string Content(const std::string& path) {
    return platform::FileExists(path) ? test::ReadBytes(path) : "(none)";
  }

  std::vector<std::string> LogMessages() const {
    return test::LogMessagesIn(kInstallRoot + kLogFileName);
  }

  test::ScratchDrive drive_;
  Launcher launcher_;
};

TEST_F(FileReplacementTest, MovesTheInstalledFileToTheBackupOfItsVersion) {
  Installed("PDV\\dados.txt", "2.5");
  Prepared("PDV\\dados.txt", "2.6");
  EXPECT_TRUE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\dados.txt"), "2.6");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\PDV\\dados.txt"), "2.5");
  EXPECT_EQ(Content(kUpdateFolder + "PDV\\dados.txt"), "2.6");  // the new file stays there
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Atualizando arquivo PDV\\dados.txt",
                                                     "PDV\\dados.txt atualizado."}));
}

// What was checked before the walk is checked again from the file that is copied: a file put in
// the Update folder in between (by whatever can write there) is not copied in, and the installed
// file comes back from the backups with the walk's revert.
TEST_F(FileReplacementTest, AFileSwappedInTheUpdateFolderAfterItsCheckIsNotCopiedIn) {
  Installed("PDV\\dados.txt", "2.5");
  Prepared("PDV\\dados.txt", "2.6");
  test::WriteBytes(kUpdateFolder + "PDV\\dados.txt", "2.6 trocado");
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_NE(Content(kInstallRoot + "PDV\\dados.txt"), "2.6 trocado");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\PDV\\dados.txt"), "2.5");
  EXPECT_EQ(
      LogMessages().back(),
      "Erro ao atualizar arquivo PDV\\dados.txt. Arquivo não confere com a versão publicada: " +
          kUpdateFolder + "PDV\\dados.txt (tamanho 11 em vez de 3 segundo " + kUpdateFolder +
          "manifesto.txt)");
}

TEST_F(FileReplacementTest, TestModeOverwritesInPlaceWithoutBackup) {
  launcher_.state.testMode = true;
  Installed("PDV\\dados.txt", "2.5");
  Prepared("PDV\\dados.txt", "2.6");
  EXPECT_TRUE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\dados.txt"), "2.6");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\PDV\\dados.txt"), "(none)");
}

TEST_F(FileReplacementTest, ScriptFallsBackFromFsqlToSql) {
  Installed("Dependencias\\Script.fsql", "old");
  Prepared("Dependencias\\Script.sql", "new");
  EXPECT_TRUE(AtualizarArquivo(launcher_, "Dependencias\\Script.fsql"));
  EXPECT_EQ(Content(kInstallRoot + "Dependencias\\Script.sql"), "new");
  EXPECT_EQ(Content(kInstallRoot + "Dependencias\\Script.fsql"), "(none)");  // in the backup now
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\Dependencias\\Script.fsql"), "old");

  std::string errorText;
  CopiarDaAtualizacao(launcher_, "Dependencias\\Outro.fsql", errorText);
  EXPECT_EQ(errorText, "Arquivo Dependencias\\Outro.sql não encontrado na pasta de atualização");
}

TEST_F(FileReplacementTest, AMissingNewFileFailsTheReplacement) {
  Installed("PDV\\dados.txt", "2.5");
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_EQ(LogMessages().back(),
            "Erro ao atualizar arquivo PDV\\dados.txt. Arquivo PDV\\dados.txt não encontrado na "
            "pasta de atualização");
  // What went to the backup stays there; restoring it is the revert's business.
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\PDV\\dados.txt"), "2.5");
}

TEST_F(FileReplacementTest, ACopyThatDoesNotLandIsAFailure) {
  // A folder stands where the file should go: neither the move to the backup nor the copy can
  // put the new file there.
  platform::MakeDirectories(kInstallRoot + "PDV\\dados.txt");
  Prepared("PDV\\dados.txt", "2.6");
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_EQ(LogMessages().back().rfind("Erro ao atualizar arquivo PDV\\dados.txt. ", 0), 0u);
}

// Nothing outside the install root is moved, overwritten, stopped or restored for an entry of a
// listing, whichever separator the entry uses.
TEST_F(FileReplacementTest, EntriesOutsideTheInstallRootAreRefused) {
  test::WriteBytes("C:\\fora.txt", "fora");
  test::WriteBytes("C:\\fora.exe", "fora");
  test::WriteBytes(kBackupsFolder + "fora.txt", "backup");
  for (const std::string entry : {"..\\fora.txt", "../fora.txt", "PDV/../../fora.exe"}) {
    test::WriteBytes(kUpdateFolder + "PDV\\x", "");  // Update\..\fora.txt would be found
    test::WriteBytes("C:\\Dezodivurov\\fora.txt", "novo");
    EXPECT_FALSE(AtualizarArquivo(launcher_, entry)) << entry;
    const auto messages = LogMessages();
    EXPECT_EQ(messages.back(), "Erro ao atualizar arquivo " + entry +
                                   ". Caminho recusado: fora da pasta de instalação (" + entry +
                                   ")");
    std::string errorText;
    CopiarDaAtualizacao(launcher_, entry, errorText);
    EXPECT_EQ(errorText.rfind("Caminho recusado: ", 0), 0u) << errorText;
    ReverterArquivos(launcher_, {entry});
  }
  EXPECT_EQ(Content("C:\\fora.txt"), "fora");
  EXPECT_EQ(Content("C:\\fora.exe"), "fora");
  EXPECT_EQ(platform::ListFiles(kBackupsFolder), std::vector<std::string>{"fora.txt"});
  const auto messages = LogMessages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.rfind("Matando", 0) == 0; }),
            0);
}

TEST_F(FileReplacementTest, RevertRestoresTheWholeListing) {
  const std::vector<ListingEntry> listing = {"a.txt", "b.txt", "c.txt", kLauncherFileName};
  for (const std::string& entry : listing) Installed(entry, "old " + entry);
  Prepared("a.txt", "new a.txt");
  // An earlier attempt from the same version left a backup of c.txt.
  test::WriteBytes(kInstallRoot + "Backups\\2,5\\c.txt", "older c.txt");
  launcher_.state.updateApplied = true;

  EXPECT_TRUE(AtualizarArquivo(launcher_, "a.txt"));
  EXPECT_FALSE(AtualizarArquivo(launcher_, "b.txt"));  // not prepared
  ReverterArquivos(launcher_, listing);

  EXPECT_EQ(Content(kInstallRoot + "a.txt"), "old a.txt");
  EXPECT_EQ(Content(kInstallRoot + "b.txt"), "old b.txt");
  EXPECT_EQ(Content(kInstallRoot + "c.txt"), "older c.txt");
  EXPECT_EQ(Content(kInstallRoot + kLauncherFileName), "old Rizuviva_launcher.exe");
  EXPECT_FALSE(launcher_.state.updateApplied);
  const auto messages = LogMessages();
  EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end()),
            (std::vector<std::string>{"Revertendo arquivo a.txt...", "Revertendo arquivo b.txt...",
                                      "Revertendo arquivo c.txt...",
                                      "Revertendo arquivo Rizuviva_launcher.exe..."}));
}

TEST_F(FileReplacementTest, CancelAndConfirmLeaveEqualVersions) {
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.5);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.6);

  Prepared("novo.txt", "x");
  Prepared("PDV\\sub.txt", "y");
  CancelarAtualizacao(launcher_);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), 2.5);
  EXPECT_FALSE(platform::FileExists(kUpdateFolder + "novo.txt"));
  EXPECT_TRUE(platform::FileExists(kUpdateFolder + "PDV\\sub.txt"));  // subfolders outlive it

  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.6);
  LimparPasta(launcher_, kUpdateFolder + "PDV");
  Prepared("novo.txt", "x");
  ConfirmarAtualizacao(launcher_);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.6);
  EXPECT_EQ(test::ReadBytes(kSettingsFilePath),
            "[config]\r\nversaoGeral=2,6\r\nversaoGeralUp=2,6\r\n");
  EXPECT_TRUE(platform::DirectoryExists(kUpdateFolder));  // created again
  EXPECT_EQ(platform::ListFiles(kUpdateFolder), std::vector<std::string>{});
  EXPECT_EQ(launcher_.state.versaoGeral, 2.5);  // memory is left as it was
}

TEST_F(FileReplacementTest, PurgeKeepsFoldersThatHoldSubfolders) {
  test::WriteBytes(kInstallRoot + "A\\1.txt", "");
  test::WriteBytes(kInstallRoot + "A\\2.txt", "");
  test::WriteBytes(kInstallRoot + "B\\1.txt", "");
  test::WriteBytes(kInstallRoot + "B\\Sub\\2.txt", "");
  LimparPasta(launcher_, kInstallRoot + "A");
  LimparPasta(launcher_, kInstallRoot + "B\\");
  LimparPasta(launcher_, kInstallRoot + "Missing");
  EXPECT_FALSE(platform::DirectoryExists(kInstallRoot + "A"));
  EXPECT_TRUE(platform::DirectoryExists(kInstallRoot + "B"));
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "B\\1.txt"));
  EXPECT_TRUE(platform::FileExists(kInstallRoot + "B\\Sub\\2.txt"));
}

// The archive tool is the recording program here: what the launcher asked of it is what counts.
TEST_F(FileReplacementTest, ArchivesAreExtractedWhereTheyLie) {
  const std::string tool = kToolsFolder + "7z.exe";
  test::InstallRecorder(tool);
  test::Vouch(tool);
  const struct {
    const char* relativePath;
    std::vector<std::string> arguments;  // empty: not extracted
  } cases[] = {
      {"PDV\\A.zip", {"x", "-aoa", "C:\\Dezodivurov\\PDV\\A.zip"}},
      {"PDV\\BD\\Banco.zip", {"x", "-aoa", "C:\\Dezodivurov\\PDV\\BD\\Banco.zip"}},
      {"Dependencias\\Pacote Novo.zip",
       {"x", "-aoa", "C:\\Dezodivurov\\Dependencias\\Pacote Novo.zip"}},
      {"PDV\\B.ZIP", {}},  // the extension counts as written
  };
  for (const auto& c : cases) {
    test::RemoveRecordedCall(tool);
    Installed(c.relativePath, "old");
    Prepared(c.relativePath, "new");
    EXPECT_TRUE(AtualizarArquivo(launcher_, c.relativePath));
    EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\" + c.relativePath), "old");
    const auto call = test::ReadRecordedCall(tool);  // the extraction was waited for
    if (c.arguments.empty()) {
      EXPECT_FALSE(call.has_value()) << c.relativePath;
      continue;
    }
    ASSERT_TRUE(call.has_value()) << c.relativePath;
    // The archive unpacks into a folder of its own first; its files then move in.
    ASSERT_EQ(call->arguments.size(), 4u) << c.relativePath;
    EXPECT_EQ(std::vector<std::string>(call->arguments.begin(), call->arguments.begin() + 3),
              c.arguments);
    EXPECT_EQ(call->arguments[3].rfind("-o" + kArchiveStagingFolder, 0), 0u) << call->arguments[3];
    EXPECT_EQ(LogMessages().back(), std::string(c.relativePath) + " atualizado.");
  }
  EXPECT_TRUE(platform::DirectoryExists(kInstallRoot + "PDV\\Update"));
  EXPECT_TRUE(platform::DirectoryExists(kInstallRoot + "PDV\\BD\\Update"));
}

TEST_F(FileReplacementTest, ProgramsAreStoppedBeforeTheirFileIsReplaced) {
  for (const std::string& relativePath :
       {std::string("PDV\\rizuviva.exe"), std::string(kLauncherFileName)}) {
    Installed(relativePath, "old");
    Prepared(relativePath, "new");
    EXPECT_TRUE(AtualizarArquivo(launcher_, relativePath));
    EXPECT_EQ(Content(kInstallRoot + relativePath), "new");
  }
  const auto messages = LogMessages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "Matando o processo rizuviva.exe"), 1);
  EXPECT_EQ(
      std::count(messages.begin(), messages.end(), "Matando o processo Rizuviva_launcher.exe"), 0);
}

#ifdef _WIN32
// A running program's image (here a mapped image section of the file, as the system holds a
// started program) can be renamed but not overwritten. In test mode nothing goes into the
// backups, so the file in use is moved aside into a folder that the next visit empties.
TEST_F(FileReplacementTest, TestModeReplacesAProgramFileInUse) {
  launcher_.state.testMode = true;
  const std::string image = kInstallRoot + kLauncherFileName;
  test::InstallRecorder(image);
  Prepared(kLauncherFileName, "2.6");
  platform::win32::UniqueHandle file(CreateFileW(platform::win32::Wide(image).c_str(),
                                                 GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  const platform::win32::UniqueHandle section(
      CreateFileMappingW(file.get(), nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
  ASSERT_TRUE(section);
  file.Reset();
  // As a running program's file: no overwrite.
  EXPECT_FALSE(CopyFileW(platform::win32::Wide(kUpdateFolder + kLauncherFileName).c_str(),
                         platform::win32::Wide(image).c_str(), FALSE));

  EXPECT_TRUE(AtualizarArquivo(launcher_, kLauncherFileName));
  EXPECT_EQ(Content(image), "2.6");
  EXPECT_FALSE(platform::FileExists(kBackupsFolder + "2,5\\" + kLauncherFileName));
  ASSERT_EQ(platform::ListFiles(kDiscardFolder).size(), 1u);
  LimparDescartados(launcher_);  // the image is still mapped: it stays for a later visit
  EXPECT_EQ(platform::ListFiles(kDiscardFolder).size(), 1u);
}

// A program that holds its file open without sharing: neither the move into the backup nor the
// copy can touch it, and the replacement must say so.
TEST_F(FileReplacementTest, AFileHeldOpenFailsTheReplacement) {
  Installed("PDV\\aberto.dll", "2.5");
  Prepared("PDV\\aberto.dll", "2.6");
  const platform::win32::UniqueHandle held(
      CreateFileW(platform::win32::Wide(kInstallRoot + "PDV\\aberto.dll").c_str(),
                  GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\aberto.dll"));
}

// A program that holds its own file, so that it can be neither overwritten nor moved aside, is
// stopped by name, and the copy waits for it to let go rather than failing the replacement.
TEST_F(FileReplacementTest, TheCopyWaitsForAStoppedProgramToLetGoOfItsFile) {
  const std::string program = kInstallRoot + "PDV\\segurando.exe";
  test::InstallRecorder(program);
  ASSERT_TRUE(platform::StartProcess("\"" + program + "\" --lock-self", 0, false));
  ASSERT_TRUE(test::Eventually([&] { return test::ReadRecordedCall(program).has_value(); }));
  test::WriteBytes(kInstallRoot + "PDV\\x", "x");
  EXPECT_FALSE(CopyFileW(platform::win32::Wide(kInstallRoot + "PDV\\x").c_str(),
                         platform::win32::Wide(program).c_str(), FALSE));
  EXPECT_FALSE(MoveFileExW(platform::win32::Wide(program).c_str(),
                           platform::win32::Wide(program + ".aside").c_str(), 0));
  Prepared("PDV\\segurando.exe", "2.6");
  EXPECT_TRUE(AtualizarArquivo(launcher_, "PDV\\segurando.exe"));
  EXPECT_EQ(Content(program), "2.6");
}

// The settings key is written before the purge; a purge that stops lets its error through and
// the Update folder is not made again.
TEST_F(FileReplacementTest, AConfirmWhosePurgeStopsHasWrittenTheVersion) {
  SettingsFile settings(kSettingsFilePath, kBrazil);
  test::WriteBytes(kUpdateFolder + "preso.txt", "");
  const std::wstring locked = platform::win32::Wide(kUpdateFolder + "preso.txt");
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_THROW(ConfirmarAtualizacao(launcher_), platform::OsError);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0), 2.6);
  EXPECT_THROW(CancelarAtualizacao(launcher_), platform::OsError);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), 2.5);
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileReplacementTest, PurgeStopsAtAFileItCannotDelete) {
  test::WriteBytes(kUpdateFolder + "1.txt", "");
  test::WriteBytes(kUpdateFolder + "2.txt", "");
  test::WriteBytes(kUpdateFolder + "3.txt", "");
  const std::wstring locked = platform::win32::Wide(kUpdateFolder + "2.txt");
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_THROW(LimparPasta(launcher_, kUpdateFolder), platform::OsError);
  EXPECT_EQ(platform::ListFiles(kUpdateFolder), (std::vector<std::string>{"2.txt", "3.txt"}));
  SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// On posix a file in use is replaced like any other; what was moved aside goes at the next visit.
TEST_F(FileReplacementTest, TestModeMovesNothingIntoTheBackupsAndDiscardsGoNextVisit) {
  launcher_.state.testMode = true;
  Installed(kLauncherFileName, "2.5");
  Prepared(kLauncherFileName, "2.6");
  EXPECT_TRUE(AtualizarArquivo(launcher_, kLauncherFileName));
  EXPECT_EQ(Content(kInstallRoot + kLauncherFileName), "2.6");
  EXPECT_FALSE(platform::FileExists(kBackupsFolder + "2,5\\" + kLauncherFileName));
  test::WriteBytes(kDiscardFolder + "Rizuviva_launcher.exe.1-1", "old");
  LimparDescartados(launcher_);
  EXPECT_FALSE(platform::DirectoryExists(kDiscardFolder));
}

// The real 7-Zip behind the tools folder's "7z.exe" unpacks the new archive over the old files.
TEST_F(FileReplacementTest, TheRealArchiveToolUnpacksTheArchive) {
  const std::string tool = kToolsFolder + "7z.exe";
  test::WriteBytes(tool, "");
  std::filesystem::copy_file(RZ_TEST_FIXTURES_DIR "/7z-posix.sh", platform::posix::HostPath(tool),
                             std::filesystem::copy_options::overwrite_existing);
  test::Vouch(tool);
  const std::string staging = platform::posix::HostPath(drive_.Folder());
  test::WriteBytes(drive_.Folder() + "conteudo\\leia-me.txt", "novo");
  const std::string pack = "cd '" + staging + "/conteudo' && 7zz a -tzip '" +
                           platform::posix::HostPath(kUpdateFolder) + "/PDV/A.zip' . >/dev/null";
  platform::MakeDirectories(kUpdateFolder + "PDV");
  ASSERT_EQ(std::system(pack.c_str()), 0);
  test::Vouch(kUpdateFolder + "PDV\\A.zip");
  Installed("PDV\\leia-me.txt", "velho");
  EXPECT_TRUE(AtualizarArquivo(launcher_, "PDV\\A.zip"));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\leia-me.txt"), "novo");
  EXPECT_EQ(platform::FolderEntries(kArchiveStagingFolder).size(), 0u);

  // An archive that brings a link (7-Zip makes the links it holds) brings nothing: the elevated
  // launcher's next write through that name would land where the link points.
  const std::string secret = drive_.Folder() + "segredo.txt";
  test::WriteBytes(secret, "senha");
  test::WriteBytes(drive_.Folder() + "conteudo\\leia-me.txt", "com ligação");
  std::filesystem::create_symlink(platform::posix::HostPath(secret),
                                  staging + "/conteudo/ligacao.txt");
  const std::string packLinks = "cd '" + staging + "/conteudo' && 7zz a -snl -tzip '" +
                                platform::posix::HostPath(kUpdateFolder) +
                                "/PDV/B.zip' . >/dev/null";
  ASSERT_EQ(std::system(packLinks.c_str()), 0);
  test::Vouch(kUpdateFolder + "PDV\\B.zip");
  Installed("PDV\\B.zip", "velho");
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\B.zip"));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\leia-me.txt"), "novo");
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "PDV\\ligacao.txt"));
  EXPECT_EQ(platform::FolderEntries(kArchiveStagingFolder).size(), 0u);
  EXPECT_EQ(LogMessages().back(),
            "Erro ao atualizar arquivo PDV\\B.zip. Erro ao extrair arquivo PDV\\B.zip: o arquivo "
            "compactado traz uma ligação: ligacao.txt");
}

// A link below the install root (a junction on Windows, a symbolic link here) sends what is done
// through it to another place. Whatever an account could point one at, the launcher deletes,
// moves, overwrites and restores nothing through it: the step fails (a replacement reverts) and
// the link is said once.
TEST_F(FileReplacementTest, NothingIsDeletedMovedOrOverwrittenThroughALink) {
  const std::string outside = drive_.Folder() + "fora\\";
  const auto link = [](const std::string& at, const std::string& to) {
    std::filesystem::create_directory_symlink(platform::NativePath(to), platform::NativePath(at));
  };
  const struct {
    const char* name;
    const char* linked;  // the entry of the install root that is the link
    std::function<void()> act;
  } cases[] = {
      {"the discard folder", "Descartados", [&] { LimparDescartados(launcher_); }},
      {"the Update folder at the commit", "Update",
       [&] { EXPECT_THROW(ConfirmarAtualizacao(launcher_), LigacaoRecusada); }},
      {"the Update folder at the cancel", "Update",
       [&] { EXPECT_THROW(CancelarAtualizacao(launcher_), LigacaoRecusada); }},
      {"the backups", "Backups",
       [&] {
         Installed("PDV\\dados.txt", "2.5");
         Prepared("PDV\\dados.txt", "2.6");
         EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
         EXPECT_EQ(Content(kInstallRoot + "PDV\\dados.txt"), "2.5");
       }},
      {"an installed folder in the walk", "PDV",
       [&] {
         Installed("SERVER\\a.txt", "2.5");
         Prepared("SERVER\\a.txt", "2.6");
         Prepared("PDV\\dados.txt", "2.6");
         EXPECT_FALSE(ProcessarLista(launcher_, {"SERVER\\a.txt", "PDV\\dados.txt"}, "Estavel/",
                                     false, false));
         EXPECT_EQ(Content(kInstallRoot + "SERVER\\a.txt"), "2.5");  // reverted
         EXPECT_FALSE(launcher_.state.updateApplied);
       }},
  };
  for (const auto& c : cases) {
    test::ScratchDrive drive;
    drive.CreateInstallRoot();
    launcher_.refusedLinks.clear();
    test::WriteBytes(outside + "dados.txt", "de outro lugar");
    test::WriteBytes(outside + "outro.txt", "de outro lugar");
    link(kInstallRoot + c.linked, outside);
    c.act();
    EXPECT_EQ(Content(outside + "dados.txt"), "de outro lugar") << c.name;
    EXPECT_EQ(Content(outside + "outro.txt"), "de outro lugar") << c.name;
    EXPECT_EQ(platform::ListFiles(outside), (std::vector<std::string>{"dados.txt", "outro.txt"}))
        << c.name;
    const auto log = LogMessages();
    EXPECT_EQ(
        std::count(log.begin(), log.end(),
                   "Ligação recusada dentro da pasta de instalação: " + kInstallRoot + c.linked),
        1)
        << c.name << testing::PrintToString(log);
  }
}

// The back office's settings are the one file whose place ordinary accounts could reach: a link
// found there leaves that file as it is, and the update goes on for the others instead of being
// taken back at every visit.
TEST_F(FileReplacementTest, ALinkAtTheBackOfficeSettingsLeavesThemAndTheUpdateGoesOn) {
  const std::string secret = drive_.Folder() + "segredo.txt";
  test::WriteBytes(secret, "senha");
  Installed("PDV\\dados.txt", "2.5");
  Prepared("PDV\\dados.txt", "2.6");
  Prepared("SERVER\\ini\\com.ini", "[Conexao]\r\n");
  platform::MakeDirectories(kInstallRoot + "SERVER\\ini");
  std::filesystem::create_symlink(platform::NativePath(secret),
                                  platform::NativePath(kInstallRoot + "SERVER\\ini\\com.ini"));
  EXPECT_TRUE(AtualizarArquivos(launcher_, {"SERVER\\ini\\com.ini", "PDV\\dados.txt"}));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\dados.txt"), "2.6");
  EXPECT_EQ(test::ReadBytes(secret), "senha");
  EXPECT_TRUE(
      std::filesystem::is_symlink(platform::NativePath(kInstallRoot + "SERVER\\ini\\com.ini")));
  const auto log = LogMessages();
  EXPECT_NE(
      std::find(log.begin(), log.end(),
                "Arquivo SERVER\\ini\\com.ini mantido como está (Caminho recusado: ligação em " +
                    kInstallRoot + "SERVER\\ini\\com.ini); a atualização segue sem ele"),
      log.end())
      << testing::PrintToString(log);
  // Any other file with a link at its place still fails the replacement.
  std::filesystem::create_symlink(platform::NativePath(secret),
                                  platform::NativePath(kInstallRoot + "PDV\\outro.txt"));
  Prepared("PDV\\outro.txt", "2.6");
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\outro.txt"));
  EXPECT_EQ(test::ReadBytes(secret), "senha");
}

// A new file in the Update folder that is a link to a file of another place is not copied in.
TEST_F(FileReplacementTest, ANewFileThatIsALinkIsNotCopiedIn) {
  const std::string secret = drive_.Folder() + "segredo.txt";
  test::WriteBytes(secret, "senha");
  Installed("PDV\\dados.txt", "2.5");
  platform::MakeDirectories(kUpdateFolder + "PDV");
  std::filesystem::create_symlink(platform::NativePath(secret),
                                  platform::NativePath(kUpdateFolder + "PDV\\dados.txt"));
  EXPECT_FALSE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_NE(Content(kInstallRoot + "PDV\\dados.txt"), "senha");
}

#endif

}  // namespace
}  // namespace rz

namespace rz {
namespace {

// With the update's journal open, a listing that names a file twice does not put the new file
// over the backup of the installed one, and every step is in the journal before the next.
TEST_F(FileReplacementTest, TheJournalKeepsTheFirstBackupOfAnEntry) {
  launcher_.updateJournal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.5, 2.6, BackupFolder(2.5, kBrazil));
  Installed("PDV\\dados.txt", "2.5");
  Prepared("PDV\\dados.txt", "2.6");
  EXPECT_TRUE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_TRUE(AtualizarArquivo(launcher_, "PDV\\dados.txt"));
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\PDV\\dados.txt"), "2.5");
  EXPECT_EQ(Content(kInstallRoot + "PDV\\dados.txt"), "2.6");
  const auto record = UpdateJournal::Read(kUpdateJournalPath);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->touched, std::vector<std::string>{"PDV\\dados.txt"});
  EXPECT_TRUE(record->BackedUp("pdv\\DADOS.txt"));

  ConfirmarAtualizacao(launcher_);
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
  EXPECT_FALSE(launcher_.updateJournal);
}

// The launcher's own file is copied into the backups and replaced by a rename: its path never
// stands empty. The launcher restarted with "-cap" replaces it once more and finds the new one in
// place: the backup keeps the old launcher.
TEST_F(FileReplacementTest, TheLaunchersFileIsBackedUpByACopy) {
  Installed(kLauncherFileName, "launcher 2.5");
  Prepared(kLauncherFileName, "launcher 2.6");
  test::Vouch(kUpdateFolder + kLauncherFileName);
  EXPECT_TRUE(AtualizarArquivo(launcher_, kLauncherFileName));
  EXPECT_EQ(Content(kInstallRoot + kLauncherFileName), "launcher 2.6");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\" + kLauncherFileName), "launcher 2.5");
  EXPECT_FALSE(platform::FileExists(kInstallRoot + kLauncherFileName + ".new"));

  EXPECT_TRUE(AtualizarArquivo(launcher_, kLauncherFileName));
  EXPECT_EQ(Content(kInstallRoot + kLauncherFileName), "launcher 2.6");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\" + kLauncherFileName), "launcher 2.5");
}

// Two spellings of one file are one entry: the second does not take the first's backup, so the
// walk that fails later puts the installed version back, not the new file.
TEST_F(FileReplacementTest, TwoSpellingsOfOneFileKeepTheInstalledVersionsBackup) {
  launcher_.updateJournal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.5, 2.6, BackupFolder(2.5, kBrazil));
  Installed("PDV\\a.exe", "2.5");
  Prepared("PDV\\a.exe", "2.6");
  Installed("PDV\\faltando.txt", "2.5");  // not prepared: its replacement fails
  launcher_.state.updateApplied = true;
  EXPECT_FALSE(ProcessarLista(launcher_, {"PDV\\a.exe", "pdv/A.EXE", "PDV\\faltando.txt"},
                              "Estavel/", false, false));
  EXPECT_EQ(Content(kInstallRoot + "PDV\\a.exe"), "2.5");
  EXPECT_EQ(Content(kInstallRoot + "Backups\\2,5\\PDV\\a.exe"), "2.5");
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));  // the revert was whole
}

// Installed files go into the backups a group at a time, and their new files come in after: a
// replacement that fails in the middle of a group finds the files after it in the backups
// already, and the revert puts every one of them back.
TEST_F(FileReplacementTest, AReplacementThatFailsInAGroupPutsTheWholeGroupBack) {
  launcher_.updateJournal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.5, 2.6, BackupFolder(2.5, kBrazil));
  launcher_.state.updateApplied = true;
  const std::vector<ListingEntry> listing{"PDV\\a.txt", "PDV\\b.txt", "PDV\\c.txt", "PDV\\d.txt"};
  for (const std::string& entry : listing) {
    Installed(entry, "2.5");
    if (entry != "PDV\\c.txt") Prepared(entry, "2.6");  // c's replacement fails
  }
  EXPECT_FALSE(ProcessarLista(launcher_, listing, "Estavel/", false, false));
  for (const std::string& entry : listing) {
    EXPECT_EQ(Content(kInstallRoot + entry), "2.5") << entry;
  }
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));  // the revert was whole
  EXPECT_FALSE(launcher_.updateJournal);
}

// The revert never puts a backup over the running launcher, however the listing spells its name;
// a backup that the journal noted and that is gone makes the revert not whole, and the journal
// stays for the next visit.
TEST_F(FileReplacementTest, TheRevertLeavesTheLauncherAndSaysWhatItCouldNotPutBack) {
  Installed(kLauncherFileName, "launcher 2.6");
  test::WriteBytes(kInstallRoot + "Backups\\2,5\\" + kLauncherFileName, "launcher 2.5");
  EXPECT_TRUE(ReverterArquivos(launcher_, {"rizuviva_launcher.EXE", "RIZUVIVA_LAUNCHER.exe"}));
  EXPECT_EQ(Content(kInstallRoot + kLauncherFileName), "launcher 2.6");

  launcher_.updateJournal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.5, 2.6, BackupFolder(2.5, kBrazil));
  Installed("PDV\\a.txt", "2.5");
  Prepared("PDV\\a.txt", "2.6");
  ASSERT_TRUE(AtualizarArquivo(launcher_, "PDV\\a.txt"));
  platform::RemoveFile(kInstallRoot + "Backups\\2,5\\PDV\\a.txt");
  EXPECT_FALSE(ReverterArquivos(launcher_, {"PDV\\a.txt"}));
  CancelarAtualizacao(launcher_, true);
  EXPECT_TRUE(platform::FileExists(kUpdateJournalPath));
  EXPECT_TRUE(UpdateJournal::Read(kUpdateJournalPath)->BackedUp("PDV\\a.txt"));
}

}  // namespace
}  // namespace rz
