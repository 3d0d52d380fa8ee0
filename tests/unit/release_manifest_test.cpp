// The text of a release manifest: what the vendor's tool writes is read, anything else is refused
// whole.
#include "core/release_manifest.h"

#include <gtest/gtest.h>

namespace rz {
namespace {

const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kHeader = "RIZUVIVA-MANIFESTO 1 Estavel\r\n";

std::string Entry(const std::string& path, const std::string& size = "4") {
  return kDigest + " " + size + " " + path + "\r\n";
}

TEST(ReleaseManifest, ReadsWhatTheToolWritesAndRefusesEverythingElse) {
  const struct {
    const char* name;
    std::string text;
    size_t entries;  // 0 with a refusal
    const char* refusal;
  } cases[] = {
      {"as the tool writes it",
       kHeader + Entry("PDV\\rizuviva.exe") + Entry("Dependencias\\Pacote Novo.zip", "0") +
           Entry("PDV\\Relat\xC3\xB3rio.fsql", "18446744073709551615"),
       3, ""},
      {"a folder without files", kHeader, 0, ""},
      {"nothing at all", "", 0, "manifesto vazio"},
      {"another format", "RIZUVIVA-MANIFESTO 3 Estavel\r\n", 0, "linha 1: não é um manifesto"},
      {"a byte-order mark", "\xEF\xBB\xBF" + kHeader, 0, "linha 1: não é um manifesto"},
      {"a folder name with a blank", "RIZUVIVA-MANIFESTO 1 Estavel \r\n", 0,
       "linha 1: nome de pasta inválido"},
      {"a folder name that leaves", "RIZUVIVA-MANIFESTO 1 ..\r\n", 0,
       "linha 1: nome de pasta inválido"},
      {"no final line end", kHeader + kDigest + " 4 PDV\\rizuviva.exe", 0,
       "linha 2: sem CR LF no fim"},
      {"LF line ends", "RIZUVIVA-MANIFESTO 1 Estavel\n" + Entry("a.exe"), 0,
       "linha 1: fim de linha que não é CR LF"},
      {"a lone LF inside", kHeader + kDigest + " 4 a.exe\n" + Entry("b.exe"), 0,
       "linha 2: fim de linha que não é CR LF"},
      {"garbage after the last line", kHeader + Entry("a.exe") + "x", 0,
       "linha 3: sem CR LF no fim"},
      {"an empty line", kHeader + "\r\n" + Entry("a.exe"), 0, "linha 2: entrada sem resumo"},
      {"a short digest", kHeader + kDigest.substr(1) + " 4 a.exe\r\n", 0,
       "linha 2: entrada sem resumo"},
      {"an uppercase digest",
       kHeader + "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08 4 a.exe\r\n", 0,
       "linha 2: resumo SHA-256 inválido"},
      {"a digest that is no hex", kHeader + "g" + kDigest.substr(1) + " 4 a.exe\r\n", 0,
       "linha 2: resumo SHA-256 inválido"},
      {"no path", kHeader + kDigest + " 4\r\n", 0, "linha 2: entrada sem caminho"},
      {"a signed size", kHeader + Entry("a.exe", "+4"), 0, "linha 2: tamanho inválido"},
      {"a leading zero", kHeader + Entry("a.exe", "04"), 0, "linha 2: tamanho inválido"},
      {"a size beyond 64 bits", kHeader + Entry("a.exe", "18446744073709551616"), 0,
       "linha 2: tamanho inválido"},
      {"two blanks", kHeader + kDigest + "  4 a.exe\r\n", 0, "linha 2: tamanho inválido"},
      {"a path that leaves", kHeader + Entry("..\\fora.exe"), 0, "linha 2: Caminho recusado"},
      {"a drive", kHeader + Entry("C:\\Windows\\x.exe"), 0, "linha 2: Caminho recusado"},
      {"a slash", kHeader + Entry("PDV/rizuviva.exe"), 0, "linha 2: \"/\" no caminho"},
      {"an empty folder name", kHeader + Entry("PDV\\\\rizuviva.exe"), 0,
       "linha 2: pasta vazia ou \".\""},
      {"a dot folder", kHeader + Entry(".\\rizuviva.exe"), 0, "linha 2: pasta vazia ou \".\""},
      {"a tab", kHeader + Entry("a\t.exe"), 0, "linha 2: caractere de controle"},
      {"not UTF-8", kHeader + Entry("Relat\xF3rio.fsql"), 0, "linha 2: caminho que não é UTF-8"},
      {"a file with its patch",
       kHeader + Entry("PDV\\a.exe") + Entry("Correcoes\\" + kDigest + "\\PDV\\a.exe.zst"), 2, ""},
      {"a patch of a file not listed",
       kHeader + Entry("Correcoes\\" + kDigest + "\\PDV\\a.exe.zst"), 0,
       "correção de arquivo não listado: Correcoes\\"},
      {"a patch of a patch",
       kHeader + Entry("a.exe") + Entry("Correcoes\\" + kDigest + "\\a.exe.zst") +
           Entry("Correcoes\\" + kDigest + "\\Correcoes\\" + kDigest + "\\a.exe.zst.zst"),
       0, "correção de arquivo não listado"},
      {"a file listed twice, in other letters",
       kHeader + Entry("PDV\\Relat\xC3\xB3rio.exe") + Entry("pdv\\RELAT\xC3\x93RIO.EXE"), 0,
       "linha 3: caminho repetido"},
  };
  for (const auto& c : cases) {
    std::string refusal;
    const auto manifest = ReleaseManifest::Parse(c.text, refusal);
    if (*c.refusal == '\0') {
      ASSERT_TRUE(manifest) << c.name << ": " << refusal;
      EXPECT_EQ(manifest->Folder(), "Estavel") << c.name;
      EXPECT_EQ(manifest->EntryCount(), c.entries) << c.name;
    } else {
      EXPECT_FALSE(manifest) << c.name;
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << refusal;
    }
  }
}

TEST(ReleaseManifest, TheCurrentFormatBindsAVersionAndANumber) {
  const std::string head = "RIZUVIVA-MANIFESTO 2 Estavel\r\n";
  const struct {
    const char* name;
    std::string text;
    const char* refusal;  // empty when read
    const char* version;
    unsigned long long number;
  } cases[] = {
      {"as the desk writes it", head + "VERSAO 2.5\r\nNUMERO 1798848000\r\n" + Entry("a.exe"), "",
       "2.5", 1798848000},
      {"a whole version", head + "VERSAO 3\r\nNUMERO 1\r\n", "", "3", 1},
      {"no binding lines", head + Entry("a.exe"), "linha 2: versão ausente", "", 0},
      {"only the first line", head, "linha 1: manifesto sem versão e número", "", 0},
      {"the version alone", head + "VERSAO 2.5\r\n", "linha 2: manifesto sem versão", "", 0},
      {"the lines swapped", head + "NUMERO 7\r\nVERSAO 2.5\r\n", "linha 2: versão ausente", "", 0},
      {"a version with a comma", head + "VERSAO 2,5\r\nNUMERO 7\r\n", "linha 2: versão", "", 0},
      {"a version with a sign", head + "VERSAO -2.5\r\nNUMERO 7\r\n", "linha 2: versão", "", 0},
      {"a version with an exponent", head + "VERSAO 2E1\r\nNUMERO 7\r\n", "linha 2: versão", "", 0},
      {"version zero", head + "VERSAO 0\r\nNUMERO 7\r\n", "linha 2: versão", "", 0},
      {"number zero", head + "VERSAO 2.5\r\nNUMERO 0\r\n", "linha 3: número", "", 0},
      {"a number with a leading zero", head + "VERSAO 2.5\r\nNUMERO 07\r\n", "linha 3: número", "",
       0},
      {"a number beyond 64 bits", head + "VERSAO 2.5\r\nNUMERO 18446744073709551616\r\n",
       "linha 3: número", "", 0},
      {"the number's key in lowercase", head + "VERSAO 2.5\r\nnumero 7\r\n", "linha 3: número", "",
       0},
  };
  for (const auto& c : cases) {
    std::string refusal;
    const auto manifest = ReleaseManifest::Parse(c.text, refusal);
    if (*c.refusal == '\0') {
      ASSERT_TRUE(manifest) << c.name << ": " << refusal;
      EXPECT_FALSE(manifest->IsLegacy()) << c.name;
      EXPECT_EQ(manifest->VersionText(), c.version) << c.name;
      EXPECT_EQ(manifest->Number(), c.number) << c.name;
    } else {
      EXPECT_FALSE(manifest) << c.name;
      EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << c.name << ": " << refusal;
    }
  }
  std::string refusal;
  const auto legacy = ReleaseManifest::Parse(kHeader + Entry("a.exe"), refusal);
  ASSERT_TRUE(legacy) << refusal;
  EXPECT_TRUE(legacy->IsLegacy());
  EXPECT_EQ(legacy->Number(), 0u);
  EXPECT_EQ(ParseManifestVersion("2.5"), 2.5);
  EXPECT_EQ(ParseManifestVersion("2."), std::nullopt);
}

TEST(ReleaseManifest, EntriesAreFoundAsWindowsNamesFiles) {
  std::string refusal;
  const auto manifest = ReleaseManifest::Parse(
      kHeader + Entry("PDV\\Relat\xC3\xB3rio.exe", "18446744073709551615") + Entry("7z.exe"),
      refusal);
  ASSERT_TRUE(manifest) << refusal;
  const ManifestEntry* entry = manifest->Find("pdv\\RELAT\xC3\x93RIO.EXE");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->path, "PDV\\Relat\xC3\xB3rio.exe");
  EXPECT_EQ(entry->size, 18446744073709551615ull);
  EXPECT_EQ(entry->digest[0], 0x9f);
  EXPECT_EQ(entry->digest[31], 0x08);
  EXPECT_NE(manifest->Find("7Z.EXE"), nullptr);
  for (const char* missing : {"PDV\\7z.exe", "PDV", "PDV\\Relat\xC3\xB3rio.ex", ""}) {
    EXPECT_EQ(manifest->Find(missing), nullptr) << missing;
  }
}

TEST(ReleaseManifest, APatchIsFoundByItsBaseAndTheFileItMakes) {
  platform::Sha256Digest base{};
  base[0] = 0x9f;
  base[31] = 0x01;
  const std::string path = PatchPath(base, "PDV\\rizuviva.exe");
  EXPECT_EQ(path, "Correcoes\\9f" + std::string(60, '0') + "01\\PDV\\rizuviva.exe.zst");
  EXPECT_EQ(PatchedPath(path), "PDV\\rizuviva.exe");
  for (const std::string& other :
       {std::string("PDV\\rizuviva.exe"), "Correcoes\\" + kDigest + "\\a.exe",
        "Correcoes\\" + kDigest.substr(1) + "\\a.exe.zst",
        "Correcoes\\" + std::string(64, 'G') + "\\a.exe.zst", "Correcoes\\" + kDigest + "\\.zst"}) {
    EXPECT_EQ(PatchedPath(other), std::nullopt) << other;
  }
  std::string refusal;
  const auto manifest =
      ReleaseManifest::Parse(kHeader + Entry("PDV\\rizuviva.exe") + Entry(path, "12"), refusal);
  ASSERT_TRUE(manifest) << refusal;
  const ManifestEntry* patch = manifest->FindPatch(base, "pdv\\RIZUVIVA.EXE");
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->size, 12u);
  base[31] = 0x02;
  EXPECT_EQ(manifest->FindPatch(base, "PDV\\rizuviva.exe"), nullptr) << "another base";
}

TEST(ReleaseManifest, SignatureAndPublicKeyTexts) {
  const std::string signature(128, 'a');
  const std::string key = "04" + std::string(128, 'B');
  const struct {
    std::string text;
    bool signatureRead;
    bool keyRead;
  } cases[] = {
      {signature, true, false},
      {signature + "\r\n", true, false},
      {signature + "\n", true, false},
      {signature + "\r\n\r\n", false, false},
      {signature.substr(2), false, false},
      {"x" + signature.substr(1), false, false},
      {key, false, true},
      {"05" + key.substr(2), false, false},  // no uncompressed point
      {key + "\n", false, false},
      {key.substr(0, 128), true, false},
  };
  for (const auto& c : cases) {
    const auto read = ParseManifestSignature(c.text);
    EXPECT_EQ(read.has_value(), c.signatureRead) << c.text;
    if (read) {
      EXPECT_EQ(read->size(), 64u);
    }
    const auto point = ParseReleasePublicKey(c.text);
    EXPECT_EQ(point.has_value(), c.keyRead) << c.text;
    if (point) {
      EXPECT_EQ(point->size(), 65u);
    }
  }
}

}  // namespace
}  // namespace rz
