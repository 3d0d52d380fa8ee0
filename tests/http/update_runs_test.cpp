// The update runs on a scratch drive C: the walk of the listing, the three comparison runs and
// the script, against the tests' release server. The comparison tool is the recording program;
// no local database answers, so the script's failure is the runner's own line.
#include "update/update_runs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_server.h"
#include "update/downloads.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};

// The tool is fetched as "SincroBase.exe" and started as "sincrobase.exe".
const std::string kComparisonTool = kToolsFolder + "SincroBase.exe";

class UpdateRunsTest : public testing::Test {
 protected:
  UpdateRunsTest()
      : launcher_(drive_.Folder() + kLauncherFileName, {}, Deployment(), {",", "/", ":"}) {
    drive_.CreateInstallRoot();
    test::ForgetRequests();
    test::InstallRecorder(kComparisonTool);
    test::Vouch(kComparisonTool);
    launcher_.state.versaoGeral = 2.4;
    launcher_.state.versaoGeralUp = 2.5;
  }

  static DeploymentSettings Deployment() {
    DeploymentSettings deployment = test::TestDeployment();
    deployment.releaseBaseUrl = test::kServerUrl + "/";
    return deployment;
  }

  static void Listing(const std::string& name, const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) text += entry + "\r\n";
    test::WriteBytes(kInstallRoot + name, text);
  }
  // The downloader's work: the new file in the Update folder, with the manifest that vouches
  // for it.
  static void Prepared(const std::string& entry) {
    test::WriteBytes(kInstallRoot + entry, "2.4");
    test::WriteBytes(kUpdateFolder + entry, "2.5");
    test::Vouch(kUpdateFolder + entry);
  }

  // The log from the first line that starts with from, only the lines that start with one of
  // the given beginnings.
  std::vector<std::string> Steps(const std::vector<std::string>& beginnings) const {
    std::vector<std::string> steps;
    for (const std::string& line : test::LogMessagesIn(kInstallRoot + kLogFileName)) {
      for (const std::string& beginning : beginnings) {
        if (line.rfind(beginning, 0) == 0) steps.push_back(beginning);
      }
    }
    return steps;
  }

  test::ScratchDrive drive_;
  Launcher launcher_;
};

TEST_F(UpdateRunsTest, TheSystemUpdateComparesThreeTimesThenRunsTheScript) {
  Prepared("PDV\\rizuviva.exe");
  Prepared("Dependencias\\Script.fsql");
  Listing("ListaArquivosInstallPDV.txt",
          {"PDV\\rizuviva.exe", "PDV\\novo.txt", "Dependencias\\Script.fsql"});
  launcher_.state.releaseChannel = "Beta";
  for (const char* entry : {"PDV\\rizuviva.exe", "Dependencias\\Script.fsql"}) {
    test::Vouch(kUpdateFolder + entry, "Beta");
  }
  test::VouchServed("PDV\\novo.txt", "Beta");
  AtualizarSistema(launcher_, "ListaArquivosInstallPDV.txt");

  EXPECT_TRUE(launcher_.state.updateApplied);
  EXPECT_EQ(test::RequestedPaths(),
            (std::vector<std::string>{"//Beta/manifesto.txt", "//Beta/manifesto.sig",
                                      "//Beta/PDV/novo.txt"}));
  EXPECT_EQ(Steps({"Verificando arquivos do Sistema...", "Comparando bancos...",
                   "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.fsql",
                   "Erro no script: "}),
            (std::vector<std::string>{
                "Verificando arquivos do Sistema...", "Comparando bancos...",
                "Comparando bancos...", "Comparando bancos...",
                "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.fsql",
                "Erro no script: "}));
  const auto starts = test::RecordedStarts(kComparisonTool);
  ASSERT_EQ(starts.size(), 3u);
  const auto call = test::ReadRecordedCall(kComparisonTool);
  EXPECT_EQ(call->arguments, std::vector<std::string>{"-s"});
}

// A script that the Update folder holds only as ".sql" replaces the ".fsql" (which goes into the
// backups) and is the one that runs, under its ".sql" name; the journal notes that name, so
// that a visit cut short in the script runs it too.
TEST_F(UpdateRunsTest, AScriptThatCameAsSqlIsTheOneThatRuns) {
  test::WriteBytes(kInstallRoot + "Dependencias\\Script.fsql", "2.4");
  test::WriteBytes(kUpdateFolder + "Dependencias\\Script.sql", "2.5");
  test::Vouch(kUpdateFolder + "Dependencias\\Script.sql");
  Listing("ListaArquivosInstallPDV.txt", {"Dependencias\\Script.fsql"});
  AtualizarSistema(launcher_, "ListaArquivosInstallPDV.txt");

  EXPECT_TRUE(launcher_.state.updateApplied);
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "Dependencias\\Script.sql"), "2.5");
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "Dependencias\\Script.fsql"));
  EXPECT_EQ(Steps({"Executando Linhas do Script: "}),
            std::vector<std::string>{"Executando Linhas do Script: "});
  const auto log = test::LogMessagesIn(kInstallRoot + kLogFileName);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Executando Linhas do Script: C:\\Dezodivurov\\Dependencias\\Script.sql"),
            log.end())
      << testing::PrintToString(log);
  ASSERT_TRUE(launcher_.updateJournal);
  EXPECT_EQ(launcher_.updateJournal->Record().databaseScript, "Dependencias\\Script.sql");
  EXPECT_TRUE(EhScriptDeAtualizacao("Dependencias\\Script.sql"));
  EXPECT_TRUE(EhScriptDeAtualizacao("pdv\\sql ruvelina.SQL"));
  EXPECT_FALSE(EhScriptDeAtualizacao("Dependencias\\Outro.sql"));
}

// The database steps follow only a walk that brought every file in: one that failed a
// replacement or a download was taken back, and the till keeps the installed version whole.
TEST_F(UpdateRunsTest, OnlyAWalkThatBroughtEveryFileInRunsTheDatabaseSteps) {
  const struct {
    const char* name;
    std::vector<std::string> listing;
    bool applied;
  } cases[] = {
      {"a file missing from the Update folder", {"PDV\\rizuviva.exe", "PDV\\faltando.txt"}, false},
      {"a download answered 404", {"PDV\\rizuviva.exe", "PDV\\status\\404.txt"}, false},
      {"an entry outside the install root", {"PDV\\rizuviva.exe", "..\\fora.txt"}, false},
      {"every file in", {"PDV\\rizuviva.exe", "PDV\\depois.txt"}, true},
  };
  for (const auto& c : cases) {
    test::WriteBytes(kInstallRoot + "PDV\\rizuviva.exe", "2.4");
    Prepared("PDV\\rizuviva.exe");
    test::WriteBytes(kInstallRoot + "PDV\\faltando.txt", "2.4");  // not prepared
    SettingsFile(kSettingsFilePath, kBrazil).WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
    test::RemoveRecordedCall(kComparisonTool);
    test::VouchServed("PDV\\depois.txt", launcher_.state.releaseChannel);
    const size_t before = Steps({"Executando Linhas do Script"}).size();
    Listing("ListaArquivosInstallPDV.txt", c.listing);
    AtualizarSistema(launcher_, "ListaArquivosInstallPDV.txt");
    EXPECT_EQ(launcher_.state.updateApplied, c.applied) << c.name;
    EXPECT_EQ(test::RecordedStarts(kComparisonTool).size(), c.applied ? 3u : 0u) << c.name;
    EXPECT_EQ(Steps({"Executando Linhas do Script"}).size() - before, c.applied ? 1u : 0u)
        << c.name;
    if (!c.applied) {
      EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\rizuviva.exe"), "2.4") << c.name;
      EXPECT_EQ(
          SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0),
          2.4)
          << c.name;
      EXPECT_FALSE(platform::FileExists(kUpdateJournalPath)) << c.name;
    }
  }
}

// A file in the Update folder that no manifest vouches for, and that the release folder does not
// publish either, replaces nothing: the update is cancelled before its first step.
TEST_F(UpdateRunsTest, AnUpdateFileNoReleaseVouchesForReplacesNothing) {
  Prepared("PDV\\rizuviva.exe");
  test::WriteBytes(kInstallRoot + "PDV\\dados.txt", "2.4");
  test::WriteBytes(kUpdateFolder + "PDV\\dados.txt", "2.5 de ninguém");
  Listing("ListaArquivosInstallPDV.txt", {"PDV\\rizuviva.exe", "PDV\\dados.txt"});
  AtualizarSistema(launcher_, "ListaArquivosInstallPDV.txt");
  EXPECT_FALSE(launcher_.state.updateApplied);
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\rizuviva.exe"), "2.4");
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\dados.txt"), "2.4");
  EXPECT_TRUE(test::RecordedStarts(kComparisonTool).empty());
  const auto log = test::LogMessagesIn(kInstallRoot + kLogFileName);
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "Atualização cancelada: PDV\\dados.txt não confere com a versão publicada; "
                      "nada foi substituído"),
            log.end())
      << testing::PrintToString(log);
  EXPECT_EQ(
      SettingsFile(kSettingsFilePath, kBrazil).ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0),
      2.4);
}

// Only the admitted version's manifests vouch for what an update takes in: neither a validly
// signed manifest of another version that the server sends for the refetch, nor the installed
// version's own manifest, lets a file of another version into the new one.
TEST_F(UpdateRunsTest, OnlyTheAdmittedVersionsManifestsVouchForItsFiles) {
  const std::string served = test::ServedPath("mistura/Estavel/");
  test::WriteBytes(served + "PDV\\rizuviva.exe", "programa 2.3");
  test::WriteBytes(served + "manifesto.txt",
                   "RIZUVIVA-MANIFESTO 2 Estavel\r\nVERSAO 2.3\r\nNUMERO 5\r\n");
  test::VouchIn(served + "PDV\\rizuviva.exe", served, "Estavel", "PDV\\rizuviva.exe");
  launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/mistura/";
  const struct {
    const char* name;
    const char* prepared;  // what lies in the Update folder instead of 2.5's program
  } cases[] = {
      {"2.3's program, which 2.3's manifest lists", "programa 2.3"},
      {"the installed program, which the installed version's manifest lists", "2.4"},
  };
  for (const auto& c : cases) {
    Prepared("PDV\\rizuviva.exe");
    test::VouchIn(kInstallRoot + "PDV\\rizuviva.exe", kInstalledVersionManifestFolder, "Estavel",
                  "PDV\\rizuviva.exe");
    test::WriteBytes(kUpdateFolder + "PDV\\rizuviva.exe", c.prepared);
    Listing("ListaArquivosInstallPDV.txt", {"PDV\\rizuviva.exe"});
    launcher_.state.versaoGeralUp = 2.5;
    launcher_.state.updateApplied = true;
    AtualizarSistema(launcher_, "ListaArquivosInstallPDV.txt");
    EXPECT_FALSE(launcher_.state.updateApplied) << c.name;
    EXPECT_EQ(test::ReadBytes(kInstallRoot + "PDV\\rizuviva.exe"), "2.4") << c.name;
    const auto log = test::LogMessagesIn(kInstallRoot + kLogFileName);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Manifesto recusado: Estavel/manifesto.txt. manifesto da versão 2.3, não "
                        "da versão admitida 2.5"),
              log.end())
        << c.name;
    EXPECT_EQ(log.back(),
              "Atualização cancelada: PDV\\rizuviva.exe não confere com a versão publicada; nada "
              "foi substituído")
        << c.name;
  }
}

TEST_F(UpdateRunsTest, TheStoreModuleUpdateEndsWithTheStoreSettings) {
  Prepared("PDV\\rizuviva_module.exe");
  Listing("ListaArquivosRuvelina.txt", {"PDV\\rizuviva_module.exe", "PDV\\modulo.txt"});
  test::VouchServed("PDV\\modulo.txt", kStoreModuleReleaseFolder);
  int storeSettings = 0;
  AtualizarModulo(launcher_, [&] { ++storeSettings; });
  EXPECT_EQ(storeSettings, 1);
  EXPECT_TRUE(platform::DirectoryExists(kInstallRoot + "PDV\\rizuviva_module"));
  EXPECT_EQ(test::RequestedPaths(),
            (std::vector<std::string>{"//Ruvelina/manifesto.txt", "//Ruvelina/manifesto.sig",
                                      "//Ruvelina/PDV/modulo.txt"}));
  EXPECT_EQ(Steps({"Verificando arquivos do Ruvelina...",
                   "Executando Linhas do Script: C:\\Dezodivurov\\PDV\\SQL RUVELINA.fsql"}),
            (std::vector<std::string>{
                "Verificando arquivos do Ruvelina...",
                "Executando Linhas do Script: C:\\Dezodivurov\\PDV\\SQL RUVELINA.fsql"}));

  // Reverted: no store settings.
  test::WriteBytes(kInstallRoot + "PDV\\faltando.txt", "2.4");
  Listing("ListaArquivosRuvelina.txt", {"PDV\\faltando.txt"});
  AtualizarModulo(launcher_, [&] { ++storeSettings; });
  EXPECT_EQ(storeSettings, 1);
}

// The comparison tool as the tools' check fetches it from a signed release runs; once its file
// differs from the release, it runs no more and each refused start is said.
TEST_F(UpdateRunsTest, TheComparisonToolRunsOnlyAsItsReleasePublishedIt) {
  platform::RemoveFile(kComparisonTool);
  platform::RemoveFile(KeptManifestFolder("Ferramentas") + "manifesto.txt");
  launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/assinada/";
  VerificarFerramentas(launcher_);
  CompararBases(launcher_);
  EXPECT_EQ(test::RecordedStarts(kComparisonTool).size(), 3u);

  platform::AppendFileBytes(kComparisonTool, "!");
  CompararBases(launcher_);
  EXPECT_EQ(test::RecordedStarts(kComparisonTool).size(), 3u);
  EXPECT_EQ(
      Steps({"Comparando bancos...",
             "Arquivo não confere com a versão publicada: " + kToolsFolder + "sincrobase.exe ("}),
      (std::vector<std::string>{
          "Comparando bancos...", "Comparando bancos...", "Comparando bancos...",
          "Comparando bancos...",
          "Arquivo não confere com a versão publicada: " + kToolsFolder + "sincrobase.exe (",
          "Comparando bancos...",
          "Arquivo não confere com a versão publicada: " + kToolsFolder + "sincrobase.exe (",
          "Comparando bancos...",
          "Arquivo não confere com a versão publicada: " + kToolsFolder + "sincrobase.exe ("}));
}

TEST_F(UpdateRunsTest, AListingThatCannotBeReadIsLetThrough) {
  EXPECT_THROW(AtualizarSistema(launcher_, "ListaArquivosInstallTudo.txt"), std::exception);
}

}  // namespace
}  // namespace rz
