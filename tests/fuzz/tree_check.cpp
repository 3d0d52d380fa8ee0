// The release desk's check of a release tree, on a tree whose channel folder carries a manifest
// of the fuzzer's choosing (signed with a key of the run's own, so that the reading gets past the
// signature) and a file listing of its choosing beside it: the input is the manifest's text, a
// NUL byte, then the listing's bytes. The check reports what it refuses; it never throws, and a
// tree it passes holds exactly what its manifest and listing name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "desk/hex.h"
#include "desk/release_folder.h"
#include "desk/tree_check.h"
#include "fuzz_check.h"
#include "platform/posix/release_signing_key.h"
#include "platform/text_file.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path tree;
  std::optional<rz::platform::posix::ReleaseSigningKey> key;
  std::string publicKey;
};

void WriteWhole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) std::abort();
}

Fixture& TheFixture() {
  static Fixture fixture = [] {
    char folder[] = "/tmp/rz-fuzz-tree-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    Fixture made;
    made.tree = fs::path(folder) / "arvore";
    fs::create_directories(made.tree / "Estavel" / "PDV");
    WriteWhole(made.tree / "Estavel" / "Rizuviva_launcher.exe", "launcher");
    WriteWhole(made.tree / "Estavel" / "PDV" / "rizuviva.exe", "ponto de venda");
    made.key.emplace(rz::platform::posix::ReleaseSigningKey::Generate(
        (fs::path(folder) / "chave.pem").string()));
    made.publicKey = made.key->PublicPoint();
    return made;
  }();
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view manifest = input.substr(0, split);
  const std::string_view listing =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  Fixture& fixture = TheFixture();
  const fs::path channel = fixture.tree / "Estavel";
  WriteWhole(channel / "manifesto.txt", manifest);
  WriteWhole(channel / "manifesto.sig", rz::desk::Hex(fixture.key->Sign(manifest)) + "\r\n");
  WriteWhole(fixture.tree / "ListaArquivosInstallTudo.txt", listing);

  const rz::desk::TreeReport report = rz::desk::CheckReleaseTree(fixture.tree, fixture.publicKey);
  if (report.Passed()) {
    rz::fuzz::Expect(report.folders == std::vector<std::string>{"Estavel"},
                     "a tree passed has the folders it has");
    rz::fuzz::Expect(report.files == 2, "a tree passed counts every file");
    const std::set<std::string> present = {rz::desk::WindowsComparisonKey("Rizuviva_launcher.exe"),
                                           rz::desk::WindowsComparisonKey("PDV\\rizuviva.exe")};
    for (const std::string& line : rz::platform::DecodeText(std::string(listing)).lines) {
      rz::fuzz::Expect(present.count(rz::desk::WindowsComparisonKey(line)) != 0,
                       "a listing passed names only files the folder holds");
    }
  }
  return 0;
}
