// Walks of file listings on a scratch drive C against the tests' release server: installed files
// replaced from the Update folder, new ones downloaded, archives handed to the archive tool.
#include "update/listing_walk.h"

#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <cstdlib>
#include <filesystem>

#include "platform/posix/host_path.h"
#endif

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/integrity_check.h"
#include "test_paths.h"
#include "test_server.h"
#include "update/downloads.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};
const std::string kArchiveTool = kToolsFolder + "7z.exe";

class ListingWalkTest : public testing::Test {
 protected:
  ListingWalkTest() : launcher_(drive_.Folder() + kLauncherFileName, {}, Deployment(), kBrazil) {
    drive_.CreateInstallRoot();
    test::ForgetRequests();
    launcher_.state.versaoGeral = 2.4;
    launcher_.state.versaoGeralUp = 2.5;
    launcher_.state.updateApplied = true;
    test::InstallRecorder(kArchiveTool);
    test::Vouch(kArchiveTool);
  }

  static DeploymentSettings Deployment() {
    DeploymentSettings deployment = test::TestDeployment();
    deployment.releaseBaseUrl = test::kServerUrl + "/";
    return deployment;
  }

  // The requests of a walk that downloads: the folder's manifest first.
  static std::vector<std::string> AfterTheManifest(std::vector<std::string> requests) {
    requests.insert(requests.begin(), {"//Estavel/manifesto.txt", "//Estavel/manifesto.sig"});
    return requests;
  }

  // A walk of a release that publishes what the server answers: every entry it may download is
  // vouched for in the channel's kept manifest first.
  bool WalkEntries(const std::vector<ListingEntry>& listing, bool installation = false) {
    for (const ListingEntry& entry : listing) {
      if (!entry.Accepted() || (!installation && platform::FileExists(entry.Local()))) continue;
      test::VouchServed(entry.Path(), "Estavel");
    }
    return ProcessarLista(launcher_, listing, "Estavel/", installation, installation);
  }
  bool Walk(const std::vector<std::string>& listing, bool installation = false) {
    return WalkEntries(std::vector<ListingEntry>(listing.begin(), listing.end()), installation);
  }

  static std::string Content(const std::string& relativePath) {
    const std::string path = kInstallRoot + relativePath;
    return platform::FileExists(path) ? test::ReadBytes(path) : "(none)";
  }
  std::vector<std::string> Log() const { return test::LogMessagesIn(kInstallRoot + kLogFileName); }
  bool Logged(const std::string& message) const {
    const auto log = Log();
    return std::find(log.begin(), log.end(), message) != log.end();
  }

  test::ScratchDrive drive_;
  Launcher launcher_;
};

// The answers of the walk's result and requests to the shapes of listing that matter.
TEST_F(ListingWalkTest, ResultAndRequestsByListing) {
  const struct {
    const char* name;
    std::vector<std::string> listing;
    std::vector<std::string> installed;
    bool result;
    std::vector<std::string> requested;
  } cases[] = {
      {"empty listing", {}, {}, false, {}},
      {"every entry installed", {"i1.txt", "PDV\\i2.txt"}, {"i1.txt", "PDV\\i2.txt"}, false, {}},
      {"every entry new",
       {"n1.txt", "PDV\\n 2.txt"},
       {},
       true,
       AfterTheManifest({"//Estavel/n1.txt", "//Estavel/PDV/n%202.txt"})},
      {"installed and new",
       {"i3.txt", "n3.txt"},
       {"i3.txt"},
       true,
       AfterTheManifest({"//Estavel/n3.txt"})},
      // An empty line is an entry: not installed, its download fails and the walk stops.
      {"an empty line stops the walk",
       {"n4.txt", "", "m4.txt"},
       {},
       false,
       AfterTheManifest({"//Estavel/n4.txt"})},
      {"an entry outside the install root stops the walk",
       {"n5.txt", "..\\fora.txt", "m5.txt"},
       {},
       false,
       AfterTheManifest({"//Estavel/n5.txt"})},
      {"a missing settings file is skipped",
       {"PDV\\ini\\novo.ini", "n6.txt"},
       {},
       true,
       AfterTheManifest({"//Estavel/n6.txt"})},
  };
  for (const auto& c : cases) {
    test::ForgetRequests();
    platform::MakeDirectories(kUpdateFolder);
    for (const std::string& entry : c.installed) {
      test::WriteBytes(kInstallRoot + entry, "2.4 " + entry);
      test::WriteBytes(kUpdateFolder + entry, "2.5 " + entry);
      test::Vouch(kUpdateFolder + entry);
    }
    EXPECT_EQ(Walk(c.listing), c.result) << c.name;
    EXPECT_EQ(test::RequestedPaths(), c.requested) << c.name;
    for (const std::string& entry : c.installed) {
      EXPECT_EQ(Content(entry), "2.5 " + entry) << c.name;
      EXPECT_EQ(Content("Backups\\2,4\\" + entry), "2.4 " + entry) << c.name;
    }
  }
  EXPECT_TRUE(Logged(kInstallRoot + "PDV\\ini\\novo.ini deve ser pulado para evitar problema."));
  EXPECT_EQ(Content("PDV\\ini\\novo.ini"), "(none)");
}

// An installation walk downloads every entry, settings files and installed ones included.
TEST_F(ListingWalkTest, TheInstallationWalkDownloadsEverything) {
  test::WriteBytes(kInstallRoot + "a.txt", "old");
  EXPECT_TRUE(Walk({"a.txt", "SERVER\\ini\\com.ini"}, true));
  EXPECT_EQ(test::RequestedPaths(),
            AfterTheManifest({"//Estavel/a.txt", "//Estavel/SERVER/ini/com.ini"}));
  EXPECT_EQ(Content("a.txt"), "//Estavel/a.txt");
  EXPECT_EQ(Content("Backups\\2,4\\a.txt"), "(none)");
}

// The third of four entries is missing from the Update folder: the whole listing is reverted,
// the prepared version is taken back and the Update folder's top files are purged.
TEST_F(ListingWalkTest, AFailedReplacementRevertsTheListingAndCancels) {
  SettingsFile settings(kSettingsFilePath, kBrazil);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
  const std::vector<std::string> listing = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const std::string& entry : listing) test::WriteBytes(kInstallRoot + entry, "old");
  for (const char* name : {"a.txt", "b.txt", "d.txt"}) {
    test::WriteBytes(kUpdateFolder + name, "new");
    test::Vouch(kUpdateFolder + name);
  }
  test::WriteBytes(kUpdateFolder + "PDV\\sub.txt", "stays");

  EXPECT_FALSE(Walk(listing));
  for (const std::string& entry : listing) EXPECT_EQ(Content(entry), "old") << entry;
  EXPECT_FALSE(launcher_.state.updateApplied);
  EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0), 2.4);
  EXPECT_EQ(platform::ListFiles(kUpdateFolder), std::vector<std::string>{});
  EXPECT_TRUE(platform::FileExists(kUpdateFolder + "PDV\\sub.txt"));
  const auto log = Log();
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& m) { return m.rfind("Revertendo arquivo", 0) == 0; }),
      4);
  EXPECT_TRUE(
      Logged("Erro ao atualizar arquivo c.txt. Arquivo c.txt não encontrado na pasta de "
             "atualização"));
  EXPECT_FALSE(Logged("Atualizando arquivo d.txt"));
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{});
}

// Archives are extracted where they lie; the database archive by its name in capitals, with its
// extension as written. The recording program stands in for the archive tool here.
TEST_F(ListingWalkTest, ArchivesAndTheDatabaseArchive) {
  const struct {
    const char* entry;
    bool extracted;
    bool database;
  } cases[] = {
      {"PDV\\pacote.zip", true, false},
      {"PDV\\BD\\Banco.zip", true, true},
      {"SERVER\\BD\\BANCO.ZIP", false, false},  // ".ZIP" is not ".zip"
  };
  for (const auto& c : cases) {
    test::RemoveRecordedCall(kArchiveTool);
    const std::string folder = FolderOf(kInstallRoot + c.entry);
    // What the archive would hold, already beside it as if extracted.
    test::WriteBytes(folder + "datpdvnovo.FDB", "novo pdv");
    test::WriteBytes(folder + "datpdv.FDB", "dados da loja");
    for (const bool installation : {false, true}) {
      EXPECT_TRUE(Walk({c.entry}, installation)) << c.entry;
      const auto call = test::ReadRecordedCall(kArchiveTool);
      EXPECT_EQ(call.has_value(), c.extracted) << c.entry;
      if (call) {
        // The archive unpacks into a folder of its own first, then moves in.
        ASSERT_EQ(call->arguments.size(), 4u) << c.entry;
        EXPECT_EQ(std::vector<std::string>(call->arguments.begin(), call->arguments.begin() + 3),
                  (std::vector<std::string>{"x", "-aoa", kInstallRoot + c.entry}))
            << c.entry;
        EXPECT_EQ(call->arguments[3].rfind("-o" + kArchiveStagingFolder, 0), 0u)
            << call->arguments[3];
      }
    }
    // The update walk puts a copy into "Update\"; the installation keeps a live database that
    // is already there.
    EXPECT_EQ(platform::FileExists(folder + "Update\\datpdvnovo.FDB"), c.database) << c.entry;
    EXPECT_EQ(test::ReadBytes(folder + "datpdv.FDB"), "dados da loja") << c.entry;
  }
  EXPECT_TRUE(Logged("Renomeando banco..."));
  EXPECT_TRUE(Logged("Extraindo arquivo " + kInstallRoot + "PDV\\pacote.zip"));
}

// A walk with its journal: the plan names the file the installed version did not have, and the
// walk that fails later takes it away with the rest of the version.
TEST_F(ListingWalkTest, TheRevertRemovesWhatTheInstalledVersionDidNotHave) {
  launcher_.state.versaoGeral = 2.4;
  launcher_.updateJournal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.4, 2.5, BackupFolder(2.4, {",", "/", ":"}));
  launcher_.updateJournal->NotePlan({"PDV\\b.exe"}, {"PDV\\novo.txt"});
  test::WriteBytes(kInstallRoot + "PDV\\b.exe", "2.4");  // not prepared: it fails
  launcher_.state.updateApplied = true;
  Walk({"PDV\\novo.txt", "PDV\\b.exe"});  // its result says a file came in: it did
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "PDV\\novo.txt"));
  EXPECT_EQ(Content("PDV\\b.exe"), "2.4");
  EXPECT_FALSE(launcher_.state.updateApplied);
  EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
}

// The listing is not signed, the channel's manifest is: an entry that the manifest does not name
// is fetched (twice) but never lands, and the installation walk stops there; an update walk
// takes back what it replaced.
TEST_F(ListingWalkTest, AnEntryTheChannelsManifestDoesNotNameNeverLands) {
  launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/assinada/";
  int refusals = 0;
  for (const bool installation : {true, false}) {
    refusals += 2;
    const std::vector<ListingEntry> listing =
        installation ? std::vector<ListingEntry>{kPointOfSaleProgram, "PDV\\evil.dll"}
                     : std::vector<ListingEntry>{"PDV\\evil.dll"};
    EXPECT_FALSE(ProcessarLista(launcher_, listing, "Estavel/", installation, installation));
    EXPECT_FALSE(platform::FileExists(kInstallRoot + "PDV\\evil.dll"));
    const std::string refused =
        "Erro ao baixar arquivo: PDV\\evil.dll. Arquivo não confere com a "
        "versão publicada: " +
        kInstallRoot + "PDV\\evil.dll (não consta de ";
    const auto log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) { return line.rfind(refused, 0) == 0; }),
              refusals)
        << installation;
  }
}

// A walk from a signed release keeps the folder's manifest, and what it fetched passes the check
// before a start; a file changed after the download does not, and neither does the archive tool
// once it differs from its release.
TEST_F(ListingWalkTest, WhatTheWalkFetchedFromASignedReleasePassesTheCheck) {
  launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/assinada/";
  const std::vector<std::string> listing = {
      kPointOfSaleProgram, "Dependencias\\Instalador Firebird.exe", "PDV\\leia-me.txt"};
  EXPECT_TRUE(Walk(listing, true));
  EXPECT_EQ(test::ReadBytes(KeptManifestFolder("Estavel") + "manifesto.txt"),
            test::ReadBytes(test::SignedRelease("Estavel\\manifesto.txt")));
  for (const std::string& entry : listing) {
    EXPECT_TRUE(VerificarIntegridade(launcher_, kInstallRoot + entry)) << entry;
  }
  platform::AppendFileBytes(kInstallRoot + kPointOfSaleProgram, "!");
  EXPECT_FALSE(VerificarIntegridade(launcher_, kInstallRoot + kPointOfSaleProgram));

  // An archive that cannot be unpacked (here: its tool is refused) fails the update's walk. The
  // archive comes from the plain server, whose answer the kept manifest vouches for.
  launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/";
  platform::AppendFileBytes(kArchiveTool, "!");
  test::RemoveRecordedCall(kArchiveTool);
  EXPECT_FALSE(Walk({"PDV\\pacote.zip"}));
  EXPECT_FALSE(test::ReadRecordedCall(kArchiveTool).has_value());
  EXPECT_TRUE(Logged("Extraindo arquivo " + kInstallRoot + "PDV\\pacote.zip"));
  const auto log = Log();
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& m) {
                            return m.rfind("Arquivo não confere com a versão publicada: " +
                                               kArchiveTool + " (",
                                           0) == 0;
                          }),
            1);
}

#ifndef _WIN32
// The real 7-Zip behind the tools folder's "7z.exe": the database archive fetched by an update
// walk is unpacked where it lies and its new database goes beside the live one.
TEST_F(ListingWalkTest, TheRealArchiveToolUnpacksTheDatabaseArchive) {
  std::filesystem::copy_file(RZ_TEST_FIXTURES_DIR "/7z-posix.sh",
                             platform::posix::HostPath(kArchiveTool),
                             std::filesystem::copy_options::overwrite_existing);
  test::Vouch(kArchiveTool);
  const std::string content = platform::posix::HostPath(drive_.Folder()) + "/conteudo";
  std::filesystem::create_directories(content);
  test::WriteBytes(drive_.Folder() + "conteudo\\datpdvnovo.FDB", "banco novo");
  test::WriteBytes(drive_.Folder() + "conteudo\\leia-me.txt", "leia");
  const std::string archive =
      platform::posix::HostPath(test::ServedPath("Estavel/PDV/BD/Banco.zip"));
  std::filesystem::create_directories(std::filesystem::path(archive).parent_path());
  std::filesystem::remove(archive);
  const std::string pack = "cd '" + content + "' && 7zz a -tzip '" + archive + "' . >/dev/null";
  ASSERT_EQ(std::system(pack.c_str()), 0);
  test::WriteBytes(kInstallRoot + "PDV\\BD\\datpdv.FDB", "dados da loja");

  EXPECT_TRUE(Walk({"PDV\\BD\\Banco.zip"}));
  EXPECT_EQ(Content("PDV\\BD\\leia-me.txt"), "leia");
  EXPECT_EQ(Content("PDV\\BD\\Update\\datpdvnovo.FDB"), "banco novo");
  EXPECT_EQ(Content("PDV\\BD\\datpdv.FDB"), "dados da loja");
  std::filesystem::remove(archive);
}
#endif

std::string Utf16LittleEndian(std::u16string_view text) {
  std::string bytes;
  for (const char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

// Listings from the server with bytes that name no file: NUL characters, control characters,
// malformed UTF-8 after its mark, lone surrogates and half a character in UTF-16. The walk
// replaces the good entry before the bad one, refuses the bad one with a clear line and goes no
// further; the installed files that a careless decoding would reach stay as they are.
TEST_F(ListingWalkTest, ListingsWithBytesThatNameNoFile) {
  using namespace std::literals;
  // A file named with U+FFFD: where a malformed name ends up once decoded with replacement.
  const std::string replaced = "PDV\\a\xEF\xBF\xBD.exe";
  const std::vector<std::string> untouchable = {replaced, kPointOfSaleProgram, "PDV\\z.exe"};
  const std::string utf16Cut = Utf16LittleEndian(u"\xFEFFPDV\\bom.txt\r\nPDV\\rizuviva.exe") + '\0';
  const struct {
    const char* name;
    std::string listing;
    std::string shown;  // the refused entry as the log shows it
    const char* refusal;
  } cases[] = {
      {"NUL in an ANSI listing", "PDV\\bom.txt\r\nPDV\\rizuviva.exe\0.ini\r\nPDV\\z.exe"s,
       "PDV\\rizuviva.exe<00>.ini", "caractere nulo no nome"},
      {"a control character", "PDV\\bom.txt\r\nPDV\\rizuviva\x1B.exe\r\nPDV\\z.exe",
       "PDV\\rizuviva<1B>.exe", "caractere de controle no nome"},
      {"malformed UTF-8 after its mark", "\xEF\xBB\xBFPDV\\bom.txt\r\nPDV\\a\xFF.exe\r\nPDV\\z.exe",
       "PDV\\a<FF>.exe", "caracteres inválidos no nome"},
      {"NUL in UTF-16",
       Utf16LittleEndian(u"\xFEFFPDV\\bom.txt\r\nPDV\\rizuviva.exe\0\r\nPDV\\z.exe"sv),
       "PDV\\rizuviva.exe<00>", "caractere nulo no nome"},
      {"a lone surrogate in UTF-16",
       Utf16LittleEndian(u"\xFEFFPDV\\bom.txt\r\nPDV\\a\xD800.exe\r\nPDV\\z.exe"), "PDV\\a?.exe",
       "caracteres inválidos no nome"},
      {"half a character at the end of UTF-16", utf16Cut, "PDV\\rizuviva.exe?",
       "caracteres inválidos no nome"},
  };
  for (const auto& c : cases) {
    for (const std::string& entry : untouchable) {
      test::WriteBytes(kInstallRoot + entry, "2.4");
      test::WriteBytes(kUpdateFolder + entry, "2.5");
      // No manifest can name a file with U+FFFD: the one that lies there is not vouched for.
      if (entry != replaced) test::Vouch(kUpdateFolder + entry);
    }
    test::WriteBytes(kInstallRoot + "PDV\\bom.txt", "2.4");
    test::WriteBytes(kUpdateFolder + "PDV\\bom.txt", "2.5");
    test::Vouch(kUpdateFolder + "PDV\\bom.txt");
    test::WriteBytes(test::ServedPath(ListingName(3)), c.listing);
    ASSERT_TRUE(BaixarListagem(launcher_, ListingName(3))) << c.name;
    EXPECT_FALSE(WalkEntries(CarregarListagem(kInstallRoot + ListingName(3)))) << c.name;
    // The refused entry fails the walk as a failed download does: the update is taken back.
    EXPECT_EQ(Content("PDV\\bom.txt"), "2.4") << c.name;
    for (const std::string& entry : untouchable) EXPECT_EQ(Content(entry), "2.4") << c.name;
    EXPECT_TRUE(Logged("Erro ao baixar arquivo: " + c.shown + ". Caminho recusado: " + c.refusal))
        << c.name;
  }
  platform::RemoveFile(test::ServedPath(ListingName(3)));
}

TEST(CarregarListagem, EncodingsAndLineRules) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "ListaArquivosInstallPDV.txt";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ANSI", "PDV\\a\xE7\xE3o.exe\r\n\r\nb.txt \nc.txt\rd.txt"},
      {"UTF-8", "\xEF\xBB\xBFPDV\\a\xC3\xA7\xC3\xA3o.exe\r\n\r\nb.txt \nc.txt\rd.txt\r\n"},
      {"UTF-16", Utf16LittleEndian(u"\xFEFFPDV\\a\u00e7\u00e3o.exe\r\n\r\nb.txt \nc.txt\rd.txt")},
  };
  for (const auto& c : cases) {
    test::WriteBytes(path, c.bytes);
    EXPECT_EQ(EntryPaths(CarregarListagem(path)),
              (std::vector<std::string>{"PDV\\ação.exe", "", "b.txt ", "c.txt", "d.txt"}))
        << c.name;
  }
  EXPECT_THROW(CarregarListagem(drive.Folder() + "none.txt"), std::exception);

  // One spelling for an entry the launcher takes; a refused one as the listing wrote it.
  test::WriteBytes(path, "SERVER/BD/BANCO.zip\r\nPDV/sub\\a.exe\r\n/raiz.txt\r\n../fora.txt\r\n");
  EXPECT_EQ(EntryPaths(CarregarListagem(path)),
            (std::vector<std::string>{"SERVER\\BD\\BANCO.zip", "PDV\\sub\\a.exe", "/raiz.txt",
                                      "../fora.txt"}));
}

// A database archive listed with "/" is unpacked where it lies and its databases placed beside
// the live ones, as with "\".
TEST_F(ListingWalkTest, AnEntryWrittenWithSlashesIsTheFileWrittenWithBackslashes) {
  const std::string folder = kInstallRoot + "SERVER\\BD\\";
  test::WriteBytes(folder + "datpdvnovo.FDB", "novo pdv");  // as if extracted
  test::WriteBytes(kInstallRoot + ListingName(0), "SERVER/BD/Banco.zip\r\n");
  EXPECT_TRUE(WalkEntries(CarregarListagem(kInstallRoot + ListingName(0))));
  const auto call = test::ReadRecordedCall(kArchiveTool);
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->arguments[2], folder + "Banco.zip");
  EXPECT_EQ(Content("SERVER\\BD\\Update\\datpdvnovo.FDB"), "novo pdv");
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "Update\\datpdvnovo.FDB"));
}

}  // namespace
}  // namespace rz
