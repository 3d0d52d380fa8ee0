// The signed release's texts: a manifest (either format), a signature file and the public key
// setting. What the parser accepts is a manifest in every detail; the same binding and entries
// written out again the way the vendor's tool writes them must read back as the same manifest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_entry.h"
#include "core/release_manifest.h"
#include "fuzz_check.h"

namespace rz::fuzz {
namespace {

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    text += kDigits[static_cast<unsigned char>(c) >> 4];
    text += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return text;
}

void CheckManifest(std::string_view text) {
  std::string refusal;
  const auto manifest = ReleaseManifest::Parse(text, refusal);
  Expect(manifest.has_value() == refusal.empty(), "a manifest is refused with a reason");
  if (!manifest) return;
  Expect(IsManifestFolderName(manifest->Folder()), "the folder name is one a manifest may hold");

  // The entries in the order of the text, found again by their paths.
  std::vector<const ManifestEntry*> entries;
  Expect(manifest->IsLegacy() == (manifest->Number() == 0 && manifest->VersionText().empty()),
         "only the earlier format binds no release");
  std::string rewritten;
  size_t start = 0;
  if (manifest->IsLegacy()) {
    rewritten = std::string(kLegacyManifestFormat) + " " + manifest->Folder() + "\r\n";
  } else {
    Expect(ParseManifestVersion(manifest->VersionText()) == manifest->Version(),
           "the version is the one its text says");
    rewritten = std::string(kManifestFormat) + " " + manifest->Folder() + "\r\n" +
                std::string(kManifestVersionKey) + " " + manifest->VersionText() + "\r\n" +
                std::string(kManifestNumberKey) + " " + std::to_string(manifest->Number()) + "\r\n";
    start = text.find("\r\n", text.find("\r\n") + 2) + 2;
  }
  start = text.find("\r\n", start) + 2;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    const std::string_view line = text.substr(start, end - start);
    start = end + 2;
    const std::string_view path = line.substr(line.find(' ', 65) + 1);
    const ManifestEntry* entry = manifest->Find(path);
    Expect(entry != nullptr && entry->path == path, "every listed path is found as listed");
    Expect(!EntryRefusal(entry->path), "a listed path stays inside its folder");
    if (const auto patched = PatchedPath(entry->path)) {
      Expect(manifest->Find(*patched) != nullptr && !PatchedPath(*patched),
             "a patch patches a file of the manifest");
      platform::Sha256Digest base{};
      const std::string digits = entry->path.substr(kPatchFolder.size() + 1, 64);
      for (size_t i = 0; i < base.size(); ++i) {
        base[i] = static_cast<std::uint8_t>(std::stoi(digits.substr(2 * i, 2), nullptr, 16));
      }
      Expect(manifest->FindPatch(base, *patched) == entry, "a patch is found by its base and file");
    }
    entries.push_back(entry);
    rewritten += Hex(std::string_view(reinterpret_cast<const char*>(entry->digest.data()),
                                      entry->digest.size())) +
                 " " + std::to_string(entry->size) + " " + entry->path + "\r\n";
  }
  Expect(entries.size() == manifest->EntryCount(), "one entry per line after the first");
  Expect(rewritten == text, "the entries written out again are the text");
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  rz::fuzz::CheckManifest(text);

  if (const auto signature = rz::ParseManifestSignature(text)) {
    Expect(signature->size() == rz::platform::kP256SignatureSize, "a signature is r || s");
    Expect(rz::ParseManifestSignature(rz::fuzz::Hex(*signature) + "\r\n") == signature,
           "a signature written as the tool writes it reads back the same");
  }
  if (const auto key = rz::ParseReleasePublicKey(text)) {
    Expect(key->size() == rz::platform::kP256PublicKeySize && key->front() == '\x04',
           "a public key is an uncompressed point");
    Expect(rz::ParseReleasePublicKey(rz::fuzz::Hex(*key)) == key,
           "a public key written in lowercase reads back the same");
  }
  return 0;
}
