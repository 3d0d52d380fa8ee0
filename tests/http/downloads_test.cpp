// Downloads from the release server into a scratch drive C, over real HTTP on loopback.
#include "update/downloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_server.h"

namespace rz {
namespace {

class DownloadsTest : public testing::Test {
 protected:
  static constexpr std::int64_t kMaxBytes = 8 << 20;

  DownloadsTest()
      : launcher_(drive_.Folder() + kLauncherFileName, {}, Deployment(), {",", "/", ":"}) {
    drive_.CreateInstallRoot();
    test::ForgetRequests();
  }

  static DeploymentSettings Deployment() {
    DeploymentSettings deployment = test::TestDeployment();
    deployment.releaseBaseUrl = test::kServerUrl + "/";
    deployment.httpStallTimeout = std::chrono::milliseconds(1500);
    deployment.downloadMaxBytes = kMaxBytes;
    return deployment;
  }

  std::vector<std::string> LogMessages() const {
    return test::LogMessagesIn(kInstallRoot + kLogFileName);
  }

  // A file of a release folder that its kept manifest vouches for.
  std::string Fetched(const std::string& relativePath, const std::string& prefix) {
    test::VouchServed(relativePath, prefix.substr(0, prefix.size() - 1));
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
  EXPECT_EQ(Fetched("Raiz.txt", "Estavel/"), "//Estavel/Raiz.txt");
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
      {"big\\9000000\\x.txt",
       "Arquivo recusado: tem 9000000 bytes, acima do limite de 8388608 bytes"},
      {"endless\\x.txt", "Arquivo recusado: passa do limite de 8388608 bytes"},
      {"endless-chunked\\x.txt", "Arquivo recusado: passa do limite de 8388608 bytes"},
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
  EXPECT_EQ(Fetched("status\\204", "Estavel/"), "");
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

// Test mode fetches nothing and reports success, but an entry that leaves the install root fails
// there as it does outside test mode.
TEST_F(DownloadsTest, TestModeFetchesNothingAndReportsSuccess) {
  launcher_.state.testMode = true;
  EXPECT_TRUE(BaixarListagem(launcher_, ListingName(2)));
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"Baixando listagem de arquivos.",
                                                     "Modo Teste, Pulando arquivo "
                                                     "ListaArquivosInstallPDV.txt"}));
  for (const std::string entry : {"..\\fora.txt", "PDV\\a.exe.", "C:\\Windows\\x.dll"}) {
    std::string errorText;
    BaixarArquivo(launcher_, entry, "Estavel/", errorText);
    EXPECT_EQ(errorText.rfind("Caminho recusado: ", 0), 0u) << entry << ": " << errorText;
  }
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

// A listing of 100 MB from a broken or hostile server is refused by the length it announces,
// with a clear line, and nothing of it stays: nothing is walked.
TEST_F(DownloadsTest, AHugeListingIsRefused) {
  const std::string served = test::ServedPath("ListaArquivosInstallPDVRet.txt");
  test::WriteBytes(served, std::string(100u << 20, 'A'));
  EXPECT_FALSE(BaixarListagem(launcher_, ListingName(3)));
  platform::RemoveFile(served);
  EXPECT_FALSE(platform::FileExists(kInstallRoot + ListingName(3)));
  EXPECT_EQ(LogMessages().back(),
            "Listagem de arquivos recusada: " + ListingName(3) + " tem 104857600 bytes");
}

// A listing that never ends is cut off once it passes the cap: the listing kept from before stays
// as it was, nothing of the new one is left, and nothing else is asked for.
TEST_F(DownloadsTest, AListingThatNeverEndsIsCutOff) {
  for (const char* base : {"endless/", "endless-chunked/"}) {
    launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/" + base;
    test::ForgetRequests();
    test::WriteBytes(kInstallRoot + ListingName(3), "PDV\\rizuviva.exe\r\n");
    EXPECT_FALSE(BaixarListagem(launcher_, ListingName(3))) << base;
    EXPECT_EQ(LogMessages().back(),
              "Listagem de arquivos recusada: " + ListingName(3) + " passa de 16777216 bytes")
        << base;
    EXPECT_EQ(test::ReadBytes(kInstallRoot + ListingName(3)), "PDV\\rizuviva.exe\r\n") << base;
    EXPECT_EQ(platform::ListFiles(kInstallRoot),
              (std::vector<std::string>{ListingName(3), kLogFileName}))
        << base;
    EXPECT_EQ(test::RequestedPaths(),
              std::vector<std::string>{"/" + std::string(base) + "/" + ListingName(3)})
        << base;
  }
}

// The tools' manifest comes first, also when no tool is missing: the starts of the tools are
// checked against it.
TEST_F(DownloadsTest, ToolsFetchesExactlyWhatIsMissing) {
  test::VouchServed("7z.dll", kToolsReleaseFolder);
  test::WriteBytes(kToolsFolder + "7z.exe", "tool");
  test::WriteBytes(kToolsFolder + "SincroBase.exe", "tool");
  VerificarFerramentas(launcher_);
  EXPECT_EQ(test::RequestedPaths(),
            (std::vector<std::string>{"//Ferramentas/manifesto.txt", "//Ferramentas/manifesto.sig",
                                      "//Ferramentas/7z.dll"}));
  EXPECT_EQ(test::ReadBytes(kToolsFolder + "7z.dll"), "//Ferramentas/7z.dll");
  test::ForgetRequests();
  const size_t before = LogMessages().size();
  VerificarFerramentas(launcher_);
  EXPECT_EQ(test::RequestedPaths(), (std::vector<std::string>{"//Ferramentas/manifesto.txt",
                                                              "//Ferramentas/manifesto.sig"}));
  const auto messages = LogMessages();
  EXPECT_EQ(std::vector<std::string>(messages.begin() + static_cast<long>(before), messages.end()),
            (std::vector<std::string>{"Verificando Tools...",
                                      "Baixando arquivo Ferramentas/manifesto.txt",
                                      "Baixando arquivo Ferramentas/manifesto.sig",
                                      "Manifesto recusado: Ferramentas/manifesto.txt. assinatura "
                                      "ilegível"}));
}

// What the elevated launcher writes into the install root is what the release signed: bytes that
// the folder's kept manifest does not list with their size and SHA-256 are fetched once more and
// then refused, and nothing of them stays; a tool is held to the tools' manifest the same way.
TEST_F(DownloadsTest, BytesTheFoldersManifestDoesNotListNeverTakeTheirPlace) {
  const std::string other = drive_.Folder() + "outro.dll";
  test::WriteBytes(other, "outros bytes");
  test::VouchIn(other, KeptManifestFolder("Estavel"), "Estavel", "PDV\\trocado.dll");
  test::VouchIn(other, KeptManifestFolder(kToolsReleaseFolder), kToolsReleaseFolder, "7z.dll");
  test::WriteBytes(kToolsFolder + "7z.exe", "tool");
  test::WriteBytes(kToolsFolder + "SincroBase.exe", "tool");
  const struct {
    const char* entry;
    const char* reason;
  } cases[] = {
      {"PDV\\trocado.dll", "tamanho 25 em vez de 12 segundo "},
      {"PDV\\evil.dll", "não consta de "},
  };
  for (const auto& c : cases) {
    test::ForgetRequests();
    std::string errorText;
    BaixarArquivo(launcher_, c.entry, "Estavel/", errorText);
    const std::string target = kInstallRoot + c.entry;
    EXPECT_EQ(errorText.rfind(
                  "Arquivo não confere com a versão publicada: " + target + " (" + c.reason, 0),
              0u)
        << errorText;
    EXPECT_FALSE(platform::FileExists(target)) << c.entry;
    EXPECT_EQ(platform::ListFiles(kInstallRoot + "PDV"), std::vector<std::string>{}) << c.entry;
    std::string url = std::string("//Estavel/") + c.entry;
    std::replace(url.begin(), url.end(), '\\', '/');
    EXPECT_EQ(test::RequestedPaths(), (std::vector<std::string>{url, url})) << c.entry;
    const auto log = LogMessages();
    EXPECT_EQ(log.back(), std::string("Erro ao baixar arquivo: ") + c.entry + ". " + errorText);
  }
  VerificarFerramentas(launcher_);
  EXPECT_FALSE(platform::FileExists(kToolsFolder + "7z.dll"));
  EXPECT_EQ(LogMessages().back().rfind("Erro ao baixar arquivo: Ferramentas/7z.dll. Arquivo não "
                                       "confere com a versão publicada: " +
                                           kToolsFolder + "7z.dll (tamanho",
                                       0),
            0u)
      << LogMessages().back();
}

// A manifest binds its release: once the till took one in, the same folder's older ones (a lower
// number, or the earlier format) are refused, and one of another version than the admitted one
// is refused for the channel. Each refusal leaves the kept pair and the record as they were.
TEST_F(DownloadsTest, OlderManifestsAndOtherVersionsAreRefusedOnceOneWasTakenIn) {
  const auto manifest = [](const char* folder, const char* version, const char* number) {
    std::string text =
        std::string("RIZUVIVA-MANIFESTO ") + (*number ? "2 " : "1 ") + folder + "\r\n";
    if (*number) text += std::string("VERSAO ") + version + "\r\nNUMERO " + number + "\r\n";
    return text;
  };
  const std::string record = kManifestsFolder + "numeros.txt";
  const struct {
    const char* name;
    const char* folder;
    std::string served;
    std::optional<double> admitted;
    const char* refusal;  // empty: taken in
    const char* recorded;
  } steps[] = {
      {"the earlier format, none taken in yet", "Estavel", manifest("Estavel", "", ""), 2.5, "",
       ""},
      {"2.5 number 20", "Estavel", manifest("Estavel", "2.5", "20"), 2.5, "", "Estavel 20\r\n"},
      {"the tools, number 7", "Ferramentas", manifest("Ferramentas", "2.5", "7"), std::nullopt, "",
       "Estavel 20\r\nFerramentas 7\r\n"},
      {"2.3 number 10 sent again", "Estavel", manifest("Estavel", "2.3", "10"), std::nullopt,
       "manifesto antigo: número 10, já foi aceito o 20 da pasta Estavel",
       "Estavel 20\r\nFerramentas 7\r\n"},
      {"the earlier format sent again", "Estavel", manifest("Estavel", "", ""), 2.5,
       "manifesto do formato antigo, sem versão e número; já foi aceito o de número 20 da pasta "
       "Estavel",
       "Estavel 20\r\nFerramentas 7\r\n"},
      {"an older tools manifest", "Ferramentas", manifest("Ferramentas", "2.4", "6"), std::nullopt,
       "manifesto antigo: número 6, já foi aceito o 7 da pasta Ferramentas",
       "Estavel 20\r\nFerramentas 7\r\n"},
      {"a newer one of another version", "Estavel", manifest("Estavel", "2.6", "30"), 2.5,
       "manifesto da versão 2.6, não da versão admitida 2.5", "Estavel 20\r\nFerramentas 7\r\n"},
      {"the same one again", "Estavel", manifest("Estavel", "2.5", "20"), 2.5, "",
       "Estavel 20\r\nFerramentas 7\r\n"},
      {"2.6 once the gate admits it", "Estavel", manifest("Estavel", "2.6", "30"), 2.6, "",
       "Estavel 30\r\nFerramentas 7\r\n"},
  };
  int index = 0;
  for (const auto& step : steps) {
    const std::string base = "numerado" + std::to_string(index++) + "/";
    const std::string served = test::ServedPath(base + step.folder + "/manifesto.txt");
    test::WriteBytes(served, step.served);
    test::SignManifestFile(served);
    const std::string kept = KeptManifestFolder(step.folder);
    const std::string before =
        platform::FileExists(kept + "manifesto.txt") ? test::ReadBytes(kept + "manifesto.txt") : "";
    launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/" + base;
    BaixarManifesto(launcher_, step.folder, kept, step.admitted);
    if (*step.refusal == '\0') {
      EXPECT_EQ(test::ReadBytes(kept + "manifesto.txt"), step.served) << step.name;
    } else {
      EXPECT_EQ(LogMessages().back(), std::string("Manifesto recusado: ") + step.folder +
                                          "/manifesto.txt. " + step.refusal)
          << step.name;
      EXPECT_EQ(test::ReadBytes(kept + "manifesto.txt"), before) << step.name;
    }
    EXPECT_EQ(platform::FileExists(record) ? test::ReadBytes(record) : "", step.recorded)
        << step.name;
  }

  // A record that is not one takes nothing in until it is mended.
  test::WriteBytes(record, "Estavel vinte\r\n");
  launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/numerado1/";
  BaixarManifesto(launcher_, "Estavel", KeptManifestFolder("Estavel"), 2.5);
  EXPECT_EQ(LogMessages().back(),
            "Manifesto recusado: Estavel/manifesto.txt. registro de números dos manifestos "
            "ilegível em " +
                record + ": linha 1: número inválido");
}

// A fetched manifest takes the kept one's place only when it checks out with the release key and
// names its folder; whatever else arrives is said and leaves the kept pair as it was, with
// nothing beside it. The tests' server answers a path it has no file for with the path itself.
TEST_F(DownloadsTest, AManifestIsKeptOnlyWhenItChecksOut) {
  for (const char* name : {"manifesto.txt", "manifesto.sig"}) {
    test::WriteBytes(test::ServedPath(std::string("outra/Estavel/") + name),
                     test::ReadBytes(test::OtherKeyRelease(std::string("Estavel\\") + name)));
    test::WriteBytes(test::ServedPath(std::string("troca/Estavel/") + name),
                     test::ReadBytes(test::SignedRelease(std::string("Ferramentas\\") + name)));
  }
  const std::string kept = KeptManifestFolder("Estavel");
  const std::string signedManifest = test::ReadBytes(test::SignedRelease("Estavel\\manifesto.txt"));
  const struct {
    const char* base;
    const char* logged;  // the last line
  } cases[] = {
      {"assinada/", "Baixando arquivo Estavel/manifesto.sig"},
      {"", "Manifesto recusado: Estavel/manifesto.txt. assinatura ilegível"},
      {"outra/", "Manifesto recusado: Estavel/manifesto.txt. assinatura não confere"},
      {"troca/", "Manifesto recusado: Estavel/manifesto.txt. é da pasta Ferramentas"},
      {"status/404/", "Erro ao baixar arquivo: Estavel/manifesto.txt. HTTP/1.1 404 Not Found"},
      {"endless/",
       "Erro ao baixar arquivo: Estavel/manifesto.txt. Arquivo recusado: passa do limite de "
       "16777216 bytes"},
  };
  for (const auto& c : cases) {
    launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/" + c.base;
    BaixarManifesto(launcher_, "Estavel", kept);
    EXPECT_EQ(LogMessages().back(), c.logged) << c.base;
    EXPECT_EQ(test::ReadBytes(kept + "manifesto.txt"), signedManifest) << c.base;
    EXPECT_EQ(platform::ListFiles(kept),
              (std::vector<std::string>{"manifesto.sig", "manifesto.txt"}))
        << c.base;
  }

  // Test mode fetches nothing; the kept pair stays for the check.
  launcher_.state.testMode = true;
  test::ForgetRequests();
  BaixarManifesto(launcher_, "Estavel", kept);
  EXPECT_EQ(test::RequestedPaths(), std::vector<std::string>{});
  EXPECT_EQ(LogMessages().back(), "Modo Teste, Pulando arquivo Estavel/manifesto.sig");
  EXPECT_EQ(test::ReadBytes(kept + "manifesto.txt"), signedManifest);
}

// The libraries run inside the launcher: a fetched one takes its place beside the program, over
// what lay there, only when the signed manifest of "Essenciais" vouches for the bytes that
// arrived; one that does not is not kept, whatever the release server answered.
TEST_F(DownloadsTest, EssentialsReplaceTheLibrariesOnlyWhenTheirManifestVouchesForThem) {
  const std::string beside = drive_.Folder();
  const std::string forged = "forjada-" + std::to_string(test::ProcessId());
  platform::MakeDirectories(test::ServedPath(forged + "/Essenciais/"));
  for (const char* name : {"fbclient.dll", "libmysql.dll", "manifesto.txt"}) {
    platform::CopyFileTo(test::SignedRelease(std::string("Essenciais\\") + name),
                         test::ServedPath(forged + "/Essenciais/" + name), true);
  }
  platform::CopyFileTo(test::OtherKeyRelease("Essenciais\\manifesto.sig"),
                       test::ServedPath(forged + "/Essenciais/manifesto.sig"), true);
  const struct {
    const char* name;
    std::string base;
    std::string refusal;  // empty: both libraries arrive
  } cases[] = {
      {"a server without manifests", "", "nenhum manifesto publicado encontrado"},
      {"a manifest signed with another key", forged + "/", "nenhum manifesto publicado encontrado"},
      {"the signed release", "assinada/", ""},
  };
  for (const auto& c : cases) {
    test::WriteBytes(beside + "fbclient.dll", "old");
    if (platform::FileExists(beside + "libmysql.dll"))
      platform::RemoveFile(beside + "libmysql.dll");
    launcher_.deployment.releaseBaseUrl = test::kServerUrl + "/" + c.base;
    BaixarEssenciais(launcher_);
    if (c.refusal.empty()) {
      EXPECT_EQ(test::ReadBytes(beside + "fbclient.dll"), "cliente Firebird\r\n") << c.name;
      EXPECT_EQ(test::ReadBytes(beside + "libmysql.dll"), "cliente MySQL\r\n") << c.name;
      EXPECT_EQ(test::ReadBytes(beside + "Manifestos\\Essenciais\\manifesto.txt"),
                test::ReadBytes(test::SignedRelease("Essenciais\\manifesto.txt")));
      continue;
    }
    EXPECT_EQ(test::ReadBytes(beside + "fbclient.dll"), "old") << c.name;
    EXPECT_FALSE(platform::FileExists(beside + "libmysql.dll")) << c.name;
    EXPECT_EQ(platform::ListFiles(beside), (std::vector<std::string>{"fbclient.dll"})) << c.name;
    const auto log = LogMessages();
    EXPECT_EQ(log.back(),
              "Erro ao baixar arquivo: Essenciais/libmysql.dll. Arquivo não confere "
              "com a versão publicada: " +
                  beside + "libmysql.dll (" + c.refusal + ")")
        << c.name;
  }
}

TEST_F(DownloadsTest, TheProgressBarFollowsTheDownloadOnTheWindowsThread) {
  test::VouchServed("big\\250000", "Estavel");
  std::string errorText;
  BaixarArquivo(launcher_, "big\\250000", "Estavel/", errorText);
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
