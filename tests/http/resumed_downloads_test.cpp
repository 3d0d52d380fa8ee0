// Downloads that break on the way and go on where they stopped, through a relay that cuts the
// connection after a number of bytes, against the real HTTP client of the platform (libcurl
// natively, WinHTTP under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/release_manifest.h"
#include "cutting_relay.h"
#include "platform/binary_patch.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "test_server.h"
#include "update/downloads.h"
#include "update/partial_downloads.h"

namespace rz {
namespace {

// What the server's /big/<n> sends: byte i is i % 256.
std::string Generated(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 256);
  return bytes;
}

int ServerPort() { return std::stoi(test::kServerUrl.substr(test::kServerUrl.rfind(':') + 1)); }

class ResumedDownloadsTest : public testing::Test {
 protected:
  ResumedDownloadsTest() { drive_.CreateInstallRoot(); }

  // A launcher whose release server is at baseUrl.
  static Launcher At(const test::ScratchDrive& drive, const std::string& baseUrl) {
    DeploymentSettings deployment = test::TestDeployment();
    deployment.releaseBaseUrl = baseUrl + "/";
    deployment.httpStallTimeout = std::chrono::milliseconds(3000);
    return Launcher(drive.Folder() + kLauncherFileName, {}, deployment, {",", "/", ":"});
  }

  static std::string Through(const test::CuttingRelay& relay) {
    return "http://127.0.0.1:" + std::to_string(relay.Port());
  }

  // Fetches relativePath of "Estavel" (vouched for as the server sends it) into the install
  // root; the error text.
  static std::string Fetch(Launcher& launcher, const std::string& relativePath) {
    std::string errorText;
    BaixarArquivo(launcher, relativePath, "Estavel/", errorText);
    return errorText;
  }

  std::vector<std::string> LogMessages() const {
    return test::LogMessagesIn(kInstallRoot + kLogFileName);
  }

  test::ScratchDrive drive_;
};

TEST_F(ResumedDownloadsTest, ACutTransferGoesOnWhereItStoppedAndNoByteComesTwice) {
  constexpr std::size_t kSize = 3500000;
  const std::string path = "big\\" + std::to_string(kSize);
  test::VouchServed(path, "Estavel");
  {
    // A line that cuts every transfer after 1 MB: the download goes on at once, several times.
    test::CuttingRelay relay("127.0.0.1", ServerPort(), test::CuttingRelay::StreamCut{1 << 20});
    Launcher launcher = At(drive_, Through(relay));
    ASSERT_EQ(Fetch(launcher, path), "");
    EXPECT_EQ(test::ReadBytes(kInstallRoot + path), Generated(kSize));
    EXPECT_EQ(relay.BodyBytes(), kSize) << "no byte fetched twice";
    EXPECT_GE(relay.Connections(), 4);
    // The progress bar counts the whole file, from where each transfer took up.
    while (launcher.frm.tasks().RunPending() > 0) {
    }
    EXPECT_EQ(launcher.frm.barradeProgresso().max, static_cast<int>(kSize));
    EXPECT_EQ(launcher.frm.barradeProgresso().value, static_cast<int>(kSize));
  }
  const std::vector<std::string> log = LogMessages();
  EXPECT_NE(std::find_if(log.begin(), log.end(),
                         [](const std::string& line) {
                           return line.rfind("Retomando " + std::string("big\\3500000") +
                                                 " a partir do byte ",
                                             0) == 0;
                         }),
            log.end());
  EXPECT_FALSE(platform::DirectoryExists(kPartialDownloadsFolder) &&
               !platform::ListFiles(kPartialDownloadsFolder).empty())
      << "the finished file's partial is gone";
}

TEST_F(ResumedDownloadsTest, WhatArrivedStaysForTheNextVisit) {
  constexpr std::size_t kSize = 2500000;
  const std::string path = "big\\" + std::to_string(kSize);
  test::VouchServed(path, "Estavel");
  test::WriteBytes(kInstallRoot + path, "installed");
  const std::string partial = CaminhoParcial(platform::Sha256(Generated(kSize)));
  std::uint64_t first = 0;
  {
    // The line cuts after 1 MB and then stays down: this visit fails.
    test::CuttingRelay relay("127.0.0.1", ServerPort(),
                             test::CuttingRelay::StreamCut{1 << 20, 0, 1});
    Launcher launcher = At(drive_, Through(relay));
    EXPECT_NE(Fetch(launcher, path), "");
    first = relay.BodyBytes();
    ASSERT_GT(first, 0u);
    EXPECT_EQ(test::ReadBytes(kInstallRoot + path), "installed");
    EXPECT_EQ(test::ReadBytes(partial), Generated(kSize).substr(0, first));
  }
  test::CuttingRelay relay("127.0.0.1", ServerPort(), test::CuttingRelay::StreamCut{});
  Launcher launcher = At(drive_, Through(relay));
  ASSERT_EQ(Fetch(launcher, path), "");
  EXPECT_EQ(test::ReadBytes(kInstallRoot + path), Generated(kSize));
  EXPECT_EQ(relay.BodyBytes(), kSize - first) << "only the rest came";
  EXPECT_FALSE(platform::FileExists(partial));
}

// A server that refuses the rest for now (busy, mid-publication) takes nothing of what arrived.
TEST_F(ResumedDownloadsTest, AnAnswerOutside2xxLeavesThePartialForTheNextAttempt) {
  const std::string path = "status\\500\\x.bin";
  test::VouchServed(path, "Estavel");  // what the server sends there, as if published
  const std::string partial = CaminhoParcial(platform::Sha256("refused"));
  test::WriteBytes(partial, "ref");
  test::CuttingRelay relay("127.0.0.1", ServerPort(), test::CuttingRelay::StreamCut{});
  Launcher launcher = At(drive_, Through(relay));
  EXPECT_EQ(Fetch(launcher, path), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(test::ReadBytes(partial), "ref");
  // The partial was the one looked for: the request asked for the rest after it.
  const auto exchanges = relay.Exchanges();
  ASSERT_FALSE(exchanges.empty());
  EXPECT_TRUE(exchanges.front().ranged);
  EXPECT_FALSE(platform::FileExists(kInstallRoot + path));
}

// What lies in the partial: a good start, or bytes that are not the file's. Either way the
// file that takes its place is the published one.
TEST_F(ResumedDownloadsTest, ARangeIgnoredOrMisstatedOrASpoiledPartialEndsInTheWholeFile) {
  constexpr std::size_t kSize = 2000000;
  const std::string good = Generated(kSize).substr(0, 700000);
  const struct {
    const char* path;
    std::string partial;
    int requests;  // of the file, in this download
  } cases[] = {
      {"big\\2000000\\simples", good, 1},
      {"big\\2000000\\sem-intervalo", good, 1},
      {"big\\2000000\\intervalo-errado", good, 2},
      // Whole but refused: gone, and fetched whole once more.
      {"big\\2000000\\estragado", std::string(700000, 'x'), 2},
  };
  for (const auto& c : cases) {
    test::VouchServed(c.path, "Estavel");
    test::WriteBytes(CaminhoParcial(platform::Sha256(Generated(kSize))), c.partial);
    Launcher launcher = At(drive_, test::kServerUrl);
    ASSERT_EQ(Fetch(launcher, c.path), "") << c.path;
    EXPECT_EQ(test::ReadBytes(kInstallRoot + c.path), Generated(kSize)) << c.path;
    EXPECT_EQ(platform::ListFiles(kPartialDownloadsFolder), std::vector<std::string>{}) << c.path;
    EXPECT_EQ(test::RequestedPaths().size(), static_cast<std::size_t>(c.requests)) << c.path;
    test::ForgetRequests();
  }
}

// A server that sends more than the published file, from the start or after a resumed start:
// the transfer ends at the file's size, nothing is installed, and the download is not tried
// again and again (each attempt would bring the same flood).
TEST_F(ResumedDownloadsTest, AServerThatSendsMoreThanTheFileIsCutAtItsSize) {
  constexpr std::size_t kSize = 2000000;
  for (const std::string& partial : {std::string(), Generated(kSize).substr(0, 700000)}) {
    const std::string path = "big\\2000000\\demais";
    // Published as the 2,000,000 bytes that the server's first answer begins with.
    const std::string published = kInstallRoot + "publicado.tmp";
    test::WriteBytes(published, Generated(kSize));
    test::VouchIn(published, KeptManifestFolder("Estavel"), "Estavel", path);
    platform::RemoveFile(published);
    if (!partial.empty()) {
      test::WriteBytes(CaminhoParcial(platform::Sha256(Generated(kSize))), partial);
    }
    Launcher launcher = At(drive_, test::kServerUrl);
    EXPECT_NE(Fetch(launcher, path), "") << partial.size();
    EXPECT_FALSE(platform::FileExists(kInstallRoot + path)) << partial.size();
    const auto requests = test::RequestedPaths();
    EXPECT_LE(std::count_if(requests.begin(), requests.end(),
                            [](const std::string& asked) {
                              return asked.find("demais") != std::string::npos;
                            }),
              2)
        << partial.size();
    for (const std::string& name : platform::ListFiles(kPartialDownloadsFolder)) {
      EXPECT_LE(platform::FileSize(kPartialDownloadsFolder + name), kSize) << name;
    }
    test::ForgetRequests();
  }
}

TEST_F(ResumedDownloadsTest, PartialsAreBoundedInSizeAndAge) {
  const std::string keep = CaminhoParcial(platform::Sha256("a"));
  const std::string others[] = {CaminhoParcial(platform::Sha256("b")),
                                CaminhoParcial(platform::Sha256("c"))};
  const auto plant = [&] {
    for (const std::string& path : {keep, others[0], others[1]}) {
      test::WriteBytes(path, std::string(100, 'p'));
    }
    test::WriteBytes(kPartialDownloadsFolder + "lixo.txt", "not a partial");
  };
  Launcher launcher = At(drive_, test::kServerUrl);
  const auto names = [] { return platform::ListFiles(kPartialDownloadsFolder); };
  const auto nameOf = [](const std::string& path) { return path.substr(path.rfind('\\') + 1); };

  plant();
  LimparParciais(launcher, keep, 0);
  EXPECT_EQ(names().size(), 3u) << "within the limits only what is not a partial goes";

  plant();
  PartialLimits limits;
  limits.maxBytes = 250;
  // 300 bytes held and 100 to come: the others go, the one about to continue stays.
  LimparParciais(launcher, keep, 100, limits);
  EXPECT_EQ(names(), std::vector<std::string>{nameOf(keep)});

  plant();
  limits = {};
  limits.now = platform::FileWriteTime(keep) + kPartialMaxAgeSeconds + 1;
  LimparParciais(launcher, keep, 0, limits);
  EXPECT_EQ(names(), std::vector<std::string>{}) << "too old, the one to continue as well";
}

// A file made from the patch the manifest lists for the installed file's bytes: only the patch
// goes over the line. Any other case ends in the whole file, and what takes the file's place is
// always the file the manifest publishes.
TEST_F(ResumedDownloadsTest, APatchFromTheInstalledFileSendsOnlyWhatChanged) {
  const std::string installed = Generated(1500000);
  std::string published = installed;
  published.replace(700000, 11, "nova versão");
  std::string other = published;
  other[10] = 'x';
  const std::string relative = "correcao\\app.bin";
  const std::string scratch = drive_.Folder() + "bancada\\";
  test::WriteBytes(scratch + "base", installed);
  test::WriteBytes(scratch + "nova", published);
  test::WriteBytes(scratch + "outra", other);
  const platform::Sha256Digest base = platform::Sha256(installed);
  const std::string patchEntry = PatchPath(base, relative);
  const auto served = [](const std::string& entry) {
    std::string path = "Estavel/" + entry;
    std::replace(path.begin(), path.end(), '\\', '/');
    return test::ServedPath(path);
  };
  enum class Patch { kGood, kSpoiled, kMakesAnother };
  const struct {
    const char* name;
    std::string installed;
    Patch patch;
    bool patched;
  } cases[] = {
      {"the installed file is a listed base", installed, Patch::kGood, true},
      {"the installed file is no listed base", other, Patch::kGood, false},
      {"the patch served is not the one listed", installed, Patch::kSpoiled, false},
      {"the patch makes another file than the published", installed, Patch::kMakesAnother, false},
  };
  for (const auto& c : cases) {
    platform::MakePatch(scratch + "base",
                        scratch + (c.patch == Patch::kMakesAnother ? "outra" : "nova"),
                        scratch + "correcao.zst", 19);
    test::WriteBytes(served(relative), published);
    test::WriteBytes(served(patchEntry), test::ReadBytes(scratch + "correcao.zst"));
    if (platform::FileExists(KeptManifestFolder("Estavel") + kManifestFileName)) {
      platform::RemoveFile(KeptManifestFolder("Estavel") + kManifestFileName);
    }
    test::VouchIn(served(relative), KeptManifestFolder("Estavel"), "Estavel", relative);
    test::VouchIn(served(patchEntry), KeptManifestFolder("Estavel"), "Estavel", patchEntry);
    if (c.patch == Patch::kSpoiled) test::WriteBytes(served(patchEntry), "não é a correção");
    test::WriteBytes(kInstallRoot + relative, c.installed);

    test::CuttingRelay relay("127.0.0.1", ServerPort(), test::CuttingRelay::StreamCut{});
    Launcher launcher = At(drive_, Through(relay));
    ASSERT_EQ(Fetch(launcher, relative), "") << c.name;
    EXPECT_EQ(test::ReadBytes(kInstallRoot + relative), published) << c.name;
    const std::vector<std::string> log = LogMessages();
    const bool remade =
        std::find(log.begin(), log.end(),
                  relative + " refeito pela correção (" +
                      std::to_string(platform::FileSize(scratch + "correcao.zst")) + " de " +
                      std::to_string(published.size()) + " bytes)") != log.end();
    EXPECT_EQ(remade, c.patched) << c.name << testing::PrintToString(log);
    if (c.patched) {
      EXPECT_EQ(relay.BodyBytes(), platform::FileSize(scratch + "correcao.zst")) << c.name;
      EXPECT_LT(relay.BodyBytes(), 2000u) << c.name;
    } else {
      EXPECT_GE(relay.BodyBytes(), published.size()) << "the whole file came: " << c.name;
    }
    EXPECT_EQ(platform::ListFiles(kPartialDownloadsFolder), std::vector<std::string>{}) << c.name;
    platform::RemoveFile(kInstallRoot + kLogFileName);
  }
  // The server's other tests expect its plain answers under "Estavel/".
  platform::RemoveFile(served(relative));
  platform::RemoveFile(served(patchEntry));
}

}  // namespace
}  // namespace rz
