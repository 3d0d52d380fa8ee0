// Downloads from the release server into a scratch drive C, over real HTTP on loopback.
#include "update/downloads.h"

#include <gtest/gtest.h>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_server.h"

namespace rz {
namespace {

class DownloadsTest : public testing::Test {
 protected:
  DownloadsTest()
      : launcher_(drive_.Folder() + kLauncherFileName, {}, Deployment(), {",", "/", ":"}) {
    drive_.CreateInstallRoot();
    test::ForgetRequests();
  }

  static DeploymentSettings Deployment() {
    DeploymentSettings deployment;
    deployment.releaseBaseUrl = test::kServerUrl + "/";
    deployment.httpStallTimeout = std::chrono::milliseconds(1500);
    return deployment;
  }

  std::vector<std::string> LogMessages() const {
    return test::LogMessagesIn(kInstallRoot + kLogFileName);
  }

  std::string Fetched(const std::string& relativePath, const std::string& prefix) {
    std::string errorText;
    BaixarArquivo(launcher_, relativePath, prefix, errorText);
    EXPECT_EQ(errorText, "") << relativePath;
    return platform::FileExists(kInstallRoot + relativePath)
               ? test::ReadBytes(kInstallRoot + relativePath)
               : std::string("(no file)");
  }

  test::ScratchDrive drive_;
  Launcher launcher_;
};

// The server answers these with the path it received: the body shows what went over the wire.
TEST_F(DownloadsTest, RequestsTheEncodedPathAndSavesUnderTheInstallRoot) {
  EXPECT_EQ(Fetched("PDV\\SQL RUVELINA.fsql", "Ruvelina/"), "//Ruvelina/PDV/SQL%20RUVELINA.fsql");
  EXPECT_EQ(Fetched("Dependencias\\Relatório 100%+.fsql", "Estavel/"),
            "//Estavel/Dependencias/Relat%C3%B3rio%20100%25%2B.fsql");
  EXPECT_EQ(Fetched("Raiz.txt", ""), "//Raiz.txt");
  EXPECT_TRUE(platform::DirectoryExists(kInstallRoot + "PDV"));
  EXPECT_EQ(LogMessages().front(), "Baixando arquivo PDV\\SQL RUVELINA.fsql");
}

TEST_F(DownloadsTest, AFailedAnswerLeavesTheTargetUntouched) {
  const struct {
    const char* relativePath;
    const char* errorText;  // empty: any message of the network layer
  } cases[] = {
      {"status\\404\\x.txt", "HTTP/1.1 404 Not Found"},
      {"status\\302\\x.txt", "HTTP/1.1 302 Found"},
      {"status\\401\\x.txt", "HTTP/1.1 401 Unauthorized"},
      {"cut\\x.txt", ""},
      {"stall\\x.txt", ""},
  };
  for (const auto& c : cases) {
    const std::string target = kInstallRoot + c.relativePath;
    test::WriteBytes(target, "installed");
    std::string errorText;
    BaixarArquivo(launcher_, c.relativePath, "", errorText);
    if (*c.errorText != '\0') {
      EXPECT_EQ(errorText, c.errorText);
    } else {
      EXPECT_NE(errorText, "") << c.relativePath;
    }
    EXPECT_EQ(LogMessages().back(),
              std::string("Erro ao baixar arquivo: ") + c.relativePath + ". " + errorText);
    EXPECT_EQ(test::ReadBytes(target), "installed") << c.relativePath;
    EXPECT_EQ(platform::ListFiles(target.substr(0, target.rfind('\\'))),
              std::vector<std::string>{"x.txt"})
        << "no partial file left behind: " << c.relativePath;
  }
}

TEST_F(DownloadsTest, ATargetThatCannotBeWrittenIsALoggedFailure) {
  platform::MakeDirectories(kInstallRoot + "PDV\\ocupado.dll");  // a folder where the file goes
  std::string errorText;
  BaixarArquivo(launcher_, "PDV\\ocupado.dll", "Estavel/", errorText);
  EXPECT_NE(errorText, "");
  EXPECT_EQ(LogMessages().back(), "Erro ao baixar arquivo: PDV\\ocupado.dll. " + errorText);
  EXPECT_EQ(platform::ListFiles(kInstallRoot + "PDV"), std::vector<std::string>{});
}

TEST_F(DownloadsTest, ANotFoundCreatesNoFile) {
  std::string errorText;
  BaixarArquivo(launcher_, "PDV\\status\\404.txt", "Estavel/", errorText);
  EXPECT_EQ(errorText, "HTTP/1.1 404 Not Found");
  EXPECT_FALSE(platform::FileExists(kInstallRoot + "PDV\\status\\404.txt"));
}

TEST_F(DownloadsTest, NoContentWritesAnEmptyFile) {
  test::WriteBytes(kInstallRoot + "status\\204", "old");
  EXPECT_EQ(Fetched("status\\204", ""), "");
}

TEST_F(DownloadsTest, PathsThatLeaveTheInstallRootAreNotRequested) {
  for (const char* path : {"..\\fora.txt", "PDV\\..\\..\\fora.txt", "C:\\Windows\\x.dll",
                           "\\raiz.txt", "/raiz.txt", "PDV\\arquivo.txt:fluxo", ""}) {
    std::string errorText;
    BaixarArquivo(launcher_, path, "Estavel/", errorText);
    EXPECT_NE(errorText, "") << path;
  }
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{});
  EXPECT_FALSE(BaixarListagem(launcher_, ListingName(-1)));
}

TEST_F(DownloadsTest, TestModeFetchesNothingAndReportsSuccess) {
  launcher_.state.testMode = true;
  EXPECT_TRUE(BaixarListagem(launcher_, ListingName(2)));
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Baixando listagem de arquivos.",
                                                     "Modo Teste, Pulando arquivo "
                                                     "ListaArquivosInstallPDV.txt"}));
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{});
}

TEST_F(DownloadsTest, ListingLandsInTheInstallRoot) {
  test::WriteBytes(test::ServedPath("ListaArquivosInstallPDVServ.txt"), "PDV\\a.exe\r\n");
  EXPECT_TRUE(BaixarListagem(launcher_, ListingName(4)));
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "ListaArquivosInstallPDVServ.txt"), "PDV\\a.exe\r\n");
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{"//ListaArquivosInstallPDVServ.txt"});
  platform::RemoveFile(test::ServedPath("ListaArquivosInstallPDVServ.txt"));
  EXPECT_FALSE(BaixarListagem(launcher_, ListingName(4)));  // a listing the server does not have
}

TEST_F(DownloadsTest, ToolsFetchesExactlyWhatIsMissing) {
  test::WriteBytes(kToolsFolder + "7z.exe", "tool");
  test::WriteBytes(kToolsFolder + "SincroBase.exe", "tool");
  VerificarFerramentas(launcher_);
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{"//Ferramentas/7z.dll"});
  EXPECT_EQ(test::ReadBytes(kToolsFolder + "7z.dll"), "//Ferramentas/7z.dll");
  test::ForgetRequests();
  VerificarFerramentas(launcher_);
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{});
  EXPECT_EQ(LogMessages().back(), "Verificando Tools...");
}

TEST_F(DownloadsTest, EssentialsOverwriteTheLibrariesBesideTheProgram) {
  test::WriteBytes(drive_.Folder() + "fbclient.dll", "old");
  BaixarEssenciais(launcher_);
  EXPECT_EQ(test::RequestedPaths(),
            (std::vector<std::string>{"//Essenciais/fbclient.dll", "//Essenciais/libmysql.dll"}));
  EXPECT_EQ(test::ReadBytes(drive_.Folder() + "fbclient.dll"), "//Essenciais/fbclient.dll");
  EXPECT_EQ(test::ReadBytes(drive_.Folder() + "libmysql.dll"), "//Essenciais/libmysql.dll");
  EXPECT_EQ(LogMessages().front(), "Baixando arquivos essenciais para instalação...");
}

TEST_F(DownloadsTest, TheProgressBarFollowsTheDownloadOnTheWindowsThread) {
  std::string errorText;
  BaixarArquivo(launcher_, "big\\250000", "", errorText);
  ASSERT_EQ(errorText, "");
  EXPECT_EQ(launcher_.frm.barradeProgresso().value,
            100);  // nothing changed off the window's thread
  while (launcher_.frm.tasks().RunPending() > 0) {
  }
  EXPECT_EQ(launcher_.frm.barradeProgresso().max, 250000);
  EXPECT_EQ(launcher_.frm.barradeProgresso().value, 250000);
}

}  // namespace
}  // namespace rz
