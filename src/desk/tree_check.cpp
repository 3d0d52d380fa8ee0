#include "desk/tree_check.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/release_manifest.h"
#include "desk/archive_test.h"
#include "desk/hex.h"
#include "desk/patches.h"
#include "desk/release_folder.h"
#include "platform/crypto.h"
#include "platform/posix/host_path.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;

// Larger than any signature file or listing of a release: not read into memory.
constexpr std::uintmax_t kSignatureMaxBytes = 1024;
// 16 * 1048576 = 16777216 bytes.
constexpr std::uintmax_t kListingMaxBytes = 16ull << 20;

// Returns the whole content, or nothing with the reason in problem, which is left alone on
// success. Symbolic links are not followed, so a link counts as absent, as does a folder. A file
// of exactly limit bytes is still read.
std::optional<std::string> ReadSmallFile(const fs::path& path, std::uintmax_t limit,
                                         std::string& problem) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::is_regular_file(status)) {
    problem = "ausente";
    return std::nullopt;
  }
  if (fs::file_size(path) > limit) {
    problem = "grande demais";
    return std::nullopt;
  }
  std::ifstream input(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << input.rdbuf();
  // Tests the input stream, which fails when the file could not be opened. An empty file sets the
  // failure flag on bytes instead, so it comes back as an empty string and not as unreadable.
  if (!input) {
    problem = "ilegível";
    return std::nullopt;
  }
  return bytes.str();
}

// The length test comes first because size() - 4 would wrap around on shorter names. Letter case
// does not matter: "A.ZIP" counts too.
bool EndsWithZip(const std::string& name) {
  return name.size() >= 4 && platform::EqualIgnoringCase(name.substr(name.size() - 4), ".zip");
}

std::string FolderPath(const std::string& folder, const std::string& relativePath) {
  return folder + "\\" + relativePath;
}

// The signed manifest of a folder, or nothing with the problem noted.
std::optional<ReleaseManifest> VerifiedManifest(const fs::path& folder, const std::string& name,
                                                const std::string& publicKey,
                                                std::vector<std::string>& problems) {
  std::string problem;
  const auto text = ReadSmallFile(folder / kManifestFileName, kManifestMaxSize, problem);
  if (!text) {
    problems.push_back(name + ": " + kManifestFileName + " " + problem);
    return std::nullopt;
  }
  const auto signatureText =
      ReadSmallFile(folder / kManifestSignatureFileName, kSignatureMaxBytes, problem);
  if (!signatureText) {
    problems.push_back(name + ": " + kManifestSignatureFileName + " " + problem);
    return std::nullopt;
  }
  const auto signature = ParseManifestSignature(*signatureText);
  if (!signature) {
    problems.push_back(name + ": " + kManifestSignatureFileName + " ilegível");
    return std::nullopt;
  }
  // The signature covers the manifest's bytes exactly as read, and is checked before the parser
  // sees them, so a manifest that does not verify is never parsed.
  if (!platform::VerifyP256Signature(*text, publicKey, *signature)) {
    problems.push_back(name + ": a assinatura de " + kManifestFileName +
                       " não confere com a chave pública de publicação");
    return std::nullopt;
  }
  std::string refusal;
  auto manifest = ReleaseManifest::Parse(*text, refusal);
  if (!manifest) {
    problems.push_back(name + ": o launcher recusa " + kManifestFileName + ", " + refusal);
    return std::nullopt;
  }
  // A manifest can be validly signed and still belong to another folder, for example after being
  // copied here; the folder name inside the signed text shows that.
  if (manifest->Folder() != name) {
    problems.push_back(name + ": " + kManifestFileName + " é da pasta " + manifest->Folder());
    return std::nullopt;
  }
  return manifest;
}

// Every patch the manifest lists, applied to its base, must make the file it patches.
void CheckPatches(const fs::path& folder, const std::string& name, const ReleaseManifest& manifest,
                  PatchBases& bases, TreeReport& report) {
  for (const ManifestEntry* entry : manifest.Entries()) {
    const auto patched = PatchedPath(entry->path);
    if (!patched) continue;
    std::string hostRelative = entry->path;
    std::replace(hostRelative.begin(), hostRelative.end(), '\\', '/');
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(folder / hostRelative, error))) continue;
    const std::string digits = entry->path.substr(std::string_view(kPatchFolder).size() + 1, 64);
    platform::Sha256Digest base{};
    const std::string bytes = *Unhex(digits);
    std::copy(bytes.begin(), bytes.end(), base.begin());
    const std::string shown = FolderPath(name, entry->path);
    const auto basePath = bases.Find(name, base);
    if (!basePath) {
      report.problems.push_back(shown + ": nenhuma versão publicada guardada tem a base " + digits);
      continue;
    }
    const ManifestEntry* target = manifest.Find(*patched);
    if (const auto failure =
            PatchFailure(*basePath, folder / hostRelative, target->size, target->digest)) {
      report.problems.push_back(shown + ": não reproduz " + *patched + " (" + *failure + ")");
      continue;
    }
    ++report.patches;
  }
}

void CheckFolder(const fs::path& tree, const std::string& name, const std::string& publicKey,
                 PatchBases& bases, TreeReport& report) {
  const fs::path folder = tree / name;
  if (!IsManifestFolderName(name)) {
    report.problems.push_back("nome de pasta '" + PrintableEntry(name) +
                              "': só letras, dígitos, '.', '-' e '_'");
    return;
  }
  std::vector<FolderFile> files;
  try {
    files = ReleaseFolderFiles(folder, IsFlatReleaseFolder(name));
  } catch (const Refused& refusal) {
    report.problems.push_back(name + ": " + refusal.what());
    return;
  }
  report.files += files.size();
  for (const FolderFile& file : files) {
    if (!EndsWithZip(file.relativePath)) continue;
    if (auto failure = ArchiveFailure(file.hostPath)) {
      report.problems.push_back(FolderPath(name, file.relativePath) + ": " + *failure);
    }
  }
  const auto manifest = VerifiedManifest(folder, name, publicKey, report.problems);
  if (!manifest) return;
  // A till that has taken a manifest bound to its release refuses the earlier format for that
  // folder: a tree signed so would never reach it.
  if (manifest->IsLegacy()) {
    report.problems.push_back(name + ": " + kManifestFileName +
                              " do formato antigo, sem versão e número: assine a árvore de novo");
  }
  report.versions[name] = manifest->Version();
  for (const FolderFile& file : files) {
    const std::string shown = FolderPath(name, file.relativePath);
    const ManifestEntry* entry = manifest->Find(file.relativePath);
    if (entry == nullptr) {
      report.problems.push_back(shown + ": não consta de " + name + "\\" + kManifestFileName);
      continue;
    }
    if (entry->path != file.relativePath) {
      report.problems.push_back(shown + ": o manifesto o escreve " + entry->path);
      continue;
    }
    if (fs::file_size(file.hostPath) != entry->size) {
      report.problems.push_back(shown + ": tamanho " +
                                std::to_string(fs::file_size(file.hostPath)) + " em vez de " +
                                std::to_string(entry->size) + " segundo o manifesto");
      continue;
    }
    const platform::Sha256Digest digest =
        platform::Sha256OfFile(platform::posix::WindowsPathOf(fs::absolute(file.hostPath)));
    if (digest != entry->digest) {
      report.problems.push_back(shown + ": SHA-256 difere do manifesto");
    }
  }
  CheckPatches(folder, name, *manifest, bases, report);
  // Every entry is looked for: a file gone and another come leave the counts equal.
  std::set<std::string> present;
  for (const FolderFile& file : files) present.insert(WindowsComparisonKey(file.relativePath));
  for (const ManifestEntry* entry : manifest->Entries()) {
    if (present.count(WindowsComparisonKey(entry->path)) == 0) {
      report.problems.push_back(FolderPath(name, entry->path) +
                                ": listado no manifesto e ausente da pasta");
    }
  }
}

// The folders of the tree a listing's entries are fetched from.
std::vector<std::string> SourcesOf(const std::string& listing,
                                   const std::vector<std::string>& folders) {
  std::vector<std::string> sources;
  // The store module's listing is served by that module's folder alone; any other listing needs
  // its entries in every channel folder.
  const bool module = listing == ListingNameForSuffix(kStoreModuleListingSuffix);
  for (const std::string& folder : folders) {
    if (module ? folder == kStoreModuleReleaseFolder : IsChannelFolder(folder)) {
      sources.push_back(folder);
    }
  }
  return sources;
}

void CheckListing(const fs::path& tree, const std::string& listing,
                  const std::vector<std::string>& folders, TreeReport& report) {
  std::string problem;
  const auto bytes = ReadSmallFile(tree / listing, kListingMaxBytes, problem);
  if (!bytes) {
    report.problems.push_back(listing + ": " + problem);
    return;
  }
  report.listings.push_back(listing);
  const std::vector<std::string> sources = SourcesOf(listing, folders);
  // Not final: the entries are still checked for refusals and duplicates, while the search in
  // folders has nothing to go through.
  if (sources.empty()) {
    report.problems.push_back(listing + ": nenhuma pasta de onde baixar suas entradas");
  }
  const std::vector<std::string> entries = platform::DecodeText(*bytes).lines;
  std::map<std::string, size_t> seen;
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    const std::string where = listing + ", linha " + std::to_string(i + 1);
    if (auto refusal = EntryRefusal(entry)) {
      report.problems.push_back(where + ": " + *refusal);
      // A refused entry is neither remembered in seen nor looked up on disk, so it yields just
      // this problem.
      continue;
    }
    const auto [first, added] = seen.emplace(WindowsComparisonKey(entry), i);
    if (!added) {
      report.problems.push_back(where + ": " + entry + " é o mesmo arquivo que " +
                                entries[first->second] + " da linha " +
                                std::to_string(first->second + 1));
      continue;
    }
    std::string hostRelative = entry;
    // Listings separate folders with a backslash, which a POSIX host would take as part of a file
    // name.
    std::replace(hostRelative.begin(), hostRelative.end(), '\\', '/');
    for (const std::string& source : sources) {
      std::error_code error;
      if (!fs::is_regular_file(fs::symlink_status(tree / source / hostRelative, error))) {
        report.problems.push_back(where + ": " + entry + " ausente da pasta " + source);
      }
    }
  }
}

}  // namespace

// Decided by exclusion and by exact spelling: a folder with an unknown name, or one that differs
// from the three only in letter case, counts as a channel and must then hold the channel listings'
// entries.
bool IsChannelFolder(const std::string& name) {
  return name != kStoreModuleReleaseFolder && name != kToolsReleaseFolder &&
         name != kEssentialsReleaseFolder;
}

TreeReport CheckReleaseTree(const fs::path& tree, const std::string& publicKey,
                            const fs::path& versions) {
  PatchBases bases(versions);
  TreeReport report;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(tree, error))) {
    report.problems.push_back(tree.string() + " não é uma pasta");
    return report;
  }
  std::vector<std::string> topFiles;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      report.problems.push_back("link simbólico " + entry.path().string());
    } else if (fs::is_directory(status)) {
      report.folders.push_back(name);
    } else {
      topFiles.push_back(name);
    }
  }
  std::sort(report.folders.begin(), report.folders.end());
  if (report.folders.empty()) report.problems.push_back("nenhuma pasta em " + tree.string());
  for (const std::string& folder : report.folders) {
    CheckFolder(tree, folder, publicKey, bases, report);
  }

  std::vector<std::string> listings;
  for (const InstallType& type : kInstallTypes) listings.push_back(ListingName(type.code));
  listings.push_back(ListingNameForSuffix(kStoreModuleListingSuffix));
  for (const std::string& listing : listings) {
    if (std::find(topFiles.begin(), topFiles.end(), listing) == topFiles.end()) continue;
    CheckListing(tree, listing, report.folders, report);
  }
  return report;
}

}  // namespace rz::desk
