// The vendor's signing: the manifests are byte for byte those that the Python signing tool wrote
// before the desk took its place (tests/fixtures/manifests, made by it from the same tree), and the
// signatures are the ones the launcher's check takes.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/release_manifest.h"
#include "desk/hex.h"
#include "desk/manifest_signing.h"
#include "desk_test_tree.h"
#include "platform/crypto.h"
#include "platform/posix/host_path.h"
#include "platform/posix/release_signing_key.h"
#include "support/scratch_drive.h"
#include "test_paths.h"

namespace rz {
namespace {

namespace fs = std::filesystem;
using platform::posix::ReleaseSigningKey;

const fs::path kFixtures = RZ_TEST_FIXTURES_DIR;

// The tree the Python tool signed for the fixtures: names that sort differently by letter case,
// by "." against "\", by "-" against "."; a blank, an accented name, an empty file, a flat folder.
const std::map<std::string, std::string> kTree = {
    {"Estavel/Rizuviva_launcher.exe", "launcher\r\n"},
    {"Estavel/PDV/rizuviva.exe", "pdv"},
    {"Estavel/PDV/leia-me.txt", "Leia-me da versão.\r\n"},
    {"Estavel/PDV.txt", "ao lado da pasta PDV\n"},
    {"Estavel/PDV-2/x.dat", "x"},
    {"Estavel/Dependencias/Instalador Firebird.exe", "instalador"},
    {"Estavel/Ajuda/Introdução.txt", "ajuda"},
    {"Estavel/a.txt", "minuscula"},
    {"Estavel/B.txt", "maiuscula"},
    {"Estavel/vazio.dat", ""},
    {"Ferramentas/7z.exe", "7-Zip"},
    {"Ferramentas/7z.dll", "biblioteca"},
};

class SigningTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = platform::posix::HostPath(drive_.Folder());
    key_.emplace(ReleaseSigningKey::Generate((root_ / "chave.pem").string()));
  }

  std::vector<std::string> Sign(const fs::path& tree, std::vector<std::string> only = {}) {
    std::vector<std::string> lines;
    desk::SignReleaseTree(tree, *key_, {"2.5", std::nullopt}, only,
                          [&](const std::string& line) { lines.push_back(line); });
    return lines;
  }

  test::ScratchDrive drive_;
  fs::path root_;
  std::optional<ReleaseSigningKey> key_;
};

TEST_F(SigningTest, ManifestsAreThoseOfTheFormerToolByteForByte) {
  const fs::path tree = root_ / "publicacao";
  test::WriteTree(tree, kTree);
  EXPECT_EQ(Sign(tree), (std::vector<std::string>{"Estavel: 10 arquivos assinados",
                                                  "Ferramentas: 2 arquivos assinados"}));
  for (const char* folder : {"Estavel", "Ferramentas"}) {
    const std::string manifest = test::ReadHostFile(tree / folder / kManifestFileName);
    // The entries are the former tool's; the first line names the current format, and the
    // release's version and the signing's number follow it.
    const std::string former =
        test::ReadHostFile(kFixtures / "manifests" / (std::string(folder) + ".txt"));
    std::string refusal;
    const auto read = ReleaseManifest::Parse(manifest, refusal);
    ASSERT_TRUE(read) << refusal;
    EXPECT_EQ(manifest, "RIZUVIVA-MANIFESTO 2 " + std::string(folder) +
                            "\r\nVERSAO 2.5\r\nNUMERO " + std::to_string(read->Number()) + "\r\n" +
                            former.substr(former.find("\r\n") + 2))
        << folder;
    const std::string signatureFile =
        test::ReadHostFile(tree / folder / kManifestSignatureFileName);
    // 128 lowercase hex digits and CR LF.
    EXPECT_EQ(signatureFile.size(), 130u);
    EXPECT_EQ(signatureFile.find_first_not_of("0123456789abcdef"), 128u) << signatureFile;
    EXPECT_EQ(signatureFile.substr(128), "\r\n");
    const auto signature = ParseManifestSignature(signatureFile);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(platform::VerifyP256Signature(manifest, key_->PublicPoint(), *signature));
  }

  // A folder named alone is signed again after a change to it; the other one stays as it was.
  const std::string tools = test::ReadHostFile(tree / "Ferramentas" / kManifestSignatureFileName);
  test::WriteTree(tree, {{"Estavel/novo.txt", "novo"}});
  EXPECT_EQ(Sign(tree, {"Estavel"}), std::vector<std::string>{"Estavel: 11 arquivos assinados"});
  EXPECT_NE(test::ReadHostFile(tree / "Estavel" / kManifestFileName).find(" 4 novo.txt\r\n"),
            std::string::npos);
  EXPECT_EQ(test::ReadHostFile(tree / "Ferramentas" / kManifestSignatureFileName), tools);
}

// Every signing of a folder gets a number above the one before, so that a till refuses the older
// manifest; the version stays the tree's unless the vendor names another.
TEST_F(SigningTest, EverySigningNumbersAboveTheLastAndKeepsTheTreesVersion) {
  const fs::path tree = root_ / "publicacao";
  test::WriteTree(tree, kTree);
  const auto manifest = [&tree] {
    std::string refusal;
    auto read =
        ReleaseManifest::Parse(test::ReadHostFile(tree / "Estavel" / kManifestFileName), refusal);
    EXPECT_TRUE(read) << refusal;
    return *read;
  };
  const auto sign = [&](std::optional<std::string> version,
                        std::optional<unsigned long long> number) {
    desk::SignReleaseTree(tree, *key_, {std::move(version), number}, {"Estavel"},
                          [](const std::string&) {});
  };
  const auto refusalOf = [&](std::optional<std::string> version,
                             std::optional<unsigned long long> number) -> std::string {
    try {
      sign(std::move(version), number);
    } catch (const desk::Refused& refusal) {
      return refusal.what();
    }
    return "";
  };

  EXPECT_NE(refusalOf(std::nullopt, std::nullopt).find("falta --version"), std::string::npos);
  EXPECT_FALSE(fs::exists(tree / "Estavel" / kManifestFileName));

  sign("2.5", std::nullopt);
  const unsigned long long first = manifest().Number();
  EXPECT_GE(first, 1798761600u);  // the signing's time: past 2027
  sign(std::nullopt, std::nullopt);
  EXPECT_EQ(manifest().VersionText(), "2.5");
  EXPECT_GT(manifest().Number(), first);

  const unsigned long long last = manifest().Number();
  EXPECT_NE(refusalOf("2.6", last).find("não passa do número"), std::string::npos);
  EXPECT_EQ(manifest().Number(), last);
  EXPECT_NE(refusalOf("2,6", std::nullopt).find("versão inválida"), std::string::npos);
  sign("2.6", last + 1000);
  EXPECT_EQ(manifest().VersionText(), "2.6");
  EXPECT_EQ(manifest().Number(), last + 1000);
  sign(std::nullopt, std::nullopt);
  EXPECT_EQ(manifest().Number(), last + 1001);

  // A build's tree says its version in the channel folders; the tools' folder takes it too.
  test::WriteTree(tree, {{"Estavel/versao.txt", "3.1\n"}});
  desk::SignReleaseTree(tree, *key_, {}, {}, [](const std::string&) {});
  EXPECT_EQ(manifest().VersionText(), "3.1");
  std::string refusal;
  EXPECT_EQ(
      ReleaseManifest::Parse(test::ReadHostFile(tree / "Ferramentas" / kManifestFileName), refusal)
          ->VersionText(),
      "3.1");
  EXPECT_NE(refusalOf("3.2", std::nullopt).find("a árvore diz 3.1"), std::string::npos);
  test::WriteTree(tree, {{"Beta/versao.txt", "3.2\n"}});
  EXPECT_NE(refusalOf(std::nullopt, std::nullopt).find("versões diferentes"), std::string::npos);
}

TEST_F(SigningTest, AKeyIsANewFileOfItsOwnerThatReadsBackAsTheSameKey) {
  const fs::path path = root_ / "chave.pem";
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string point = key_->PublicPoint();
  ASSERT_EQ(point.size(), platform::kP256PublicKeySize);
  EXPECT_EQ(ParseReleasePublicKey(desk::Hex(point)), point);
  EXPECT_EQ(ReleaseSigningKey::Load(path.string()).PublicPoint(), point);

  const std::string before = test::ReadHostFile(path);
  EXPECT_ANY_THROW(ReleaseSigningKey::Generate(path.string()));
  EXPECT_EQ(test::ReadHostFile(path), before);
  test::WriteTree(root_, {{"nao-e-chave.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n"}});
  EXPECT_ANY_THROW(ReleaseSigningKey::Load((root_ / "nao-e-chave.pem").string()));
}

// A tree with a name the launcher would refuse or Windows would store under another name is not
// signed at all: no folder of it gets a manifest.
TEST_F(SigningTest, TreesThatCannotBeSignedLeaveNoManifest) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;
    const char* refusal;
  } cases[] = {
      {"a name ending in a dot", {{"Estavel/a.exe.", "x"}}, "terminado em ponto ou espaço"},
      {"a folder ending in a blank", {{"Estavel/PDV /a.exe", "x"}}, "terminado em ponto ou espaço"},
      {"a backslash in a name", {{"Estavel/a\\b.exe", "x"}}, "\\, : ou / no nome"},
      {"a colon in a name", {{"Estavel/a:b.exe", "x"}}, "\\, : ou / no nome"},
      {"a control character", {{"Estavel/a\x01.exe", "x"}}, "caractere de controle"},
      {"malformed UTF-8", {{"Estavel/\xff.exe", "x"}}, "não é UTF-8"},
      {"two spellings of one file",
       {{"Estavel/PDV/a.exe", "x"}, {"Estavel/pdv/A.EXE", "y"}},
       "são o mesmo arquivo no Windows"},
      {"a subfolder of the tools", {{"Ferramentas/sub/x.dll", "x"}}, "guarda só arquivos"},
      {"a folder name outside the format", {{"Est avel/a.exe", "x"}}, "nome de pasta"},
  };
  int index = 0;
  for (const auto& c : cases) {
    const fs::path tree = root_ / ("caso" + std::to_string(index++));
    test::WriteTree(tree, {{"Beta/ok.exe", "bom"}});
    test::WriteTree(tree, c.files);
    try {
      Sign(tree);
      ADD_FAILURE() << c.name << ": signed";
    } catch (const desk::Refused& refusal) {
      EXPECT_NE(std::string(refusal.what()).find(c.refusal), std::string::npos)
          << c.name << ": " << refusal.what();
    }
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      EXPECT_NE(entry.path().filename(), kManifestFileName) << c.name << ": " << entry.path();
    }
  }

  const fs::path linked = root_ / "link";
  test::WriteTree(linked, {{"Estavel/a.exe", "x"}});
  fs::create_symlink("/etc/hostname", linked / "Estavel" / "b.exe");
  EXPECT_THROW(Sign(linked), desk::Refused);
}

}  // namespace
}  // namespace rz
