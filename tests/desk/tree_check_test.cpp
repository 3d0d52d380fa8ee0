// The check of a release tree: a signed tree of two channels, the store module and the tools
// passes; each way a build or a hand can break it is refused with a line that names the problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/release_manifest.h"
#include "desk/manifest_signing.h"
#include "desk/tree_check.h"
#include "desk_test_tree.h"
#include "platform/posix/host_path.h"
#include "platform/posix/host_program.h"
#include "platform/posix/release_signing_key.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

namespace fs = std::filesystem;
using platform::posix::ReleaseSigningKey;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class TreeCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = platform::posix::HostPath(drive_.Folder());
    key_.emplace(ReleaseSigningKey::Generate((root_ / "chave.pem").string()));
    otherKey_.emplace(ReleaseSigningKey::Generate((root_ / "outra.pem").string()));
    good_ = root_ / "boa";
    const std::map<std::string, std::string> program = {{"programa", "bytes do programa"}};
    test::WriteTree(good_,
                    {
                        {"ListaArquivosInstallTudo.txt",
                         "Rizuviva_launcher.exe\r\nPDV\\rizuviva.exe\r\nPDV\\BD\\BANCO.zip\r\n"},
                        {"ListaArquivosRuvelina.txt", "PDV\\rizuviva_module.exe\r\n"},
                        {"Ruvelina/PDV/rizuviva_module.exe", "módulo"},
                        {"Ferramentas/7z.exe", "7-Zip"},
                        {"banco/datpdvnovo.FDB", "banco novo"},
                    });
    for (const char* channel : {"Estavel", "Beta"}) {
      test::WriteTree(good_ / channel, {{"Rizuviva_launcher.exe", "launcher"},
                                        {"PDV/rizuviva.exe", "ponto de venda"}});
      fs::create_directories(good_ / channel / "PDV" / "BD");
      ASSERT_EQ(platform::posix::RunHostProgram(
                    "7zz", {"a", "-tzip", (good_ / channel / "PDV" / "BD" / "BANCO.zip").string(),
                            (good_ / "banco" / "datpdvnovo.FDB").string()}),
                0);
    }
    fs::remove_all(good_ / "banco");
    Sign(good_, *key_);
  }

  static void Sign(const fs::path& tree, const ReleaseSigningKey& key,
                   std::vector<std::string> only = {}) {
    desk::SignReleaseTree(tree, key, {"2.5", std::nullopt}, only, [](const std::string&) {});
  }

  desk::TreeReport Check(const fs::path& tree) const {
    return desk::CheckReleaseTree(tree, key_->PublicPoint());
  }

  test::ScratchDrive drive_;
  fs::path root_;
  fs::path good_;
  std::optional<ReleaseSigningKey> key_;
  std::optional<ReleaseSigningKey> otherKey_;
};

TEST_F(TreeCheckTest, ASignedTreePasses) {
  const desk::TreeReport report = Check(good_);
  EXPECT_TRUE(report.Passed()) << Joined(report.problems);
  EXPECT_EQ(report.folders,
            (std::vector<std::string>{"Beta", "Estavel", "Ferramentas", "Ruvelina"}));
  EXPECT_EQ(report.listings, (std::vector<std::string>{"ListaArquivosInstallTudo.txt",
                                                       "ListaArquivosRuvelina.txt"}));
  EXPECT_EQ(report.files, 8u);
}

TEST_F(TreeCheckTest, BrokenTreesAreRefusedWithALineThatNamesTheProblem) {
  const auto append = [](const fs::path& file, const std::string& bytes) {
    test::WriteTree(file.parent_path(),
                    {{file.filename().string(), test::ReadHostFile(file) + bytes}});
  };
  const struct {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    const char* problem;
  } cases[] = {
      {"a listed file missing from a channel folder",
       [](const fs::path& t) { fs::remove(t / "Beta" / "PDV" / "rizuviva.exe"); },
       "ListaArquivosInstallTudo.txt, linha 2: PDV\\rizuviva.exe ausente da pasta Beta"},
      {"a listed file missing from its folder's manifest",
       [&](const fs::path& t) {
         append(t / "ListaArquivosInstallTudo.txt", "PDV\\novo.dll\r\n");
         test::WriteTree(t, {{"Estavel/PDV/novo.dll", "n"}, {"Beta/PDV/novo.dll", "n"}});
       },
       "Estavel\\PDV\\novo.dll: não consta de Estavel\\manifesto.txt"},
      {"a file the manifest lists that is not there",
       [](const fs::path& t) { fs::remove(t / "Ferramentas" / "7z.exe"); },
       "Ferramentas\\7z.exe: listado no manifesto e ausente da pasta"},
      // One file gone and another come: the counts agree, the folder does not.
      {"a listed file gone while an unlisted one came",
       [](const fs::path& t) {
         fs::remove(t / "Ferramentas" / "7z.exe");
         test::WriteTree(t, {{"Ferramentas/outro.exe", "o"}});
       },
       "Ferramentas\\7z.exe: listado no manifesto e ausente da pasta"},
      {"an entry the launcher's entry check refuses",
       [&](const fs::path& t) { append(t / "ListaArquivosRuvelina.txt", "..\\fora.exe\r\n"); },
       "ListaArquivosRuvelina.txt, linha 2: Caminho recusado"},
      {"an empty line in a listing",
       [&](const fs::path& t) { append(t / "ListaArquivosRuvelina.txt", "\r\nPDV\\x.exe\r\n"); },
       "ListaArquivosRuvelina.txt, linha 2: Caminho recusado: nome vazio"},
      {"two spellings of one file in a listing",
       [&](const fs::path& t) {
         append(t / "ListaArquivosInstallTudo.txt", "pdv/RIZUVIVA.exe\r\n");
       },
       "linha 4: pdv/RIZUVIVA.exe é o mesmo arquivo que PDV\\rizuviva.exe da linha 2"},
      {"a manifest signed with another key",
       [&](const fs::path& t) { Sign(t, *otherKey_, {"Estavel"}); },
       "Estavel: a assinatura de manifesto.txt não confere"},
      {"a folder without its signature",
       [](const fs::path& t) { fs::remove(t / "Ferramentas" / kManifestSignatureFileName); },
       "Ferramentas: manifesto.sig ausente"},
      {"another folder's manifest",
       [](const fs::path& t) {
         for (const char* file : {kManifestFileName, kManifestSignatureFileName}) {
           fs::copy_file(t / "Beta" / file, t / "Estavel" / file,
                         fs::copy_options::overwrite_existing);
         }
       },
       "Estavel: manifesto.txt é da pasta Beta"},
      {"a file changed after signing",
       [](const fs::path& t) {
         test::WriteTree(t, {{"Beta/PDV/rizuviva.exe", "ponto de VENDA"}});
       },
       "Beta\\PDV\\rizuviva.exe: SHA-256 difere do manifesto"},
      {"a file of another size",
       [](const fs::path& t) {
         test::WriteTree(t, {{"Beta/PDV/rizuviva.exe", "pdv"}});
       },
       "Beta\\PDV\\rizuviva.exe: tamanho 3 em vez de 14"},
      {"an archive that does not open, signed as it is",
       [&](const fs::path& t) {
         test::WriteTree(t, {{"Estavel/PDV/BD/BANCO.zip", "PK\x03\x04 cortado"}});
         Sign(t, *key_, {"Estavel"});
       },
       "Estavel\\PDV\\BD\\BANCO.zip: arquivo compactado que não abre"},
      {"a symbolic link in a folder",
       [](const fs::path& t) { fs::create_symlink("/etc/hostname", t / "Estavel" / "PDV" / "x"); },
       "Estavel: link simbólico"},
      {"the store module's listing without its folder",
       [](const fs::path& t) { fs::remove_all(t / "Ruvelina"); },
       "ListaArquivosRuvelina.txt: nenhuma pasta de onde baixar suas entradas"},
  };
  int index = 0;
  for (const auto& c : cases) {
    const fs::path tree = root_ / ("caso" + std::to_string(index++));
    fs::copy(good_, tree, fs::copy_options::recursive);
    c.breakIt(tree);
    const desk::TreeReport report = Check(tree);
    EXPECT_FALSE(report.Passed()) << c.name;
    EXPECT_NE(Joined(report.problems).find(c.problem), std::string::npos)
        << c.name << ":\n"
        << Joined(report.problems);
  }
}

}  // namespace
}  // namespace rz
