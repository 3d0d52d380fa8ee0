#include "desk/patches.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/release_manifest.h"
#include "desk/hex.h"
#include "desk/release_folder.h"
#include "platform/binary_patch.h"
#include "platform/posix/host_path.h"
#include "platform/posix/password_crypto.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;

// The platform layer takes Windows paths; the desk's are the host's.
std::string Named(const fs::path& path) {
  return platform::posix::WindowsPathOf(fs::absolute(path).string());
}

platform::Sha256Digest DigestOf(const fs::path& path) {
  return platform::Sha256OfFile(Named(path));
}

fs::path HostRelative(const std::string& relativePath) {
  std::string host = relativePath;
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

// The kept versions of a channel, newest first.
std::vector<fs::path> KeptVersions(const fs::path& channelVersions) {
  std::vector<std::pair<double, fs::path>> versions;
  std::error_code error;
  if (!fs::is_directory(channelVersions, error)) return {};
  for (const fs::directory_entry& entry : fs::directory_iterator(channelVersions)) {
    const auto version = ParseManifestVersion(entry.path().filename().string());
    if (version && entry.is_directory()) versions.emplace_back(*version, entry.path());
  }
  std::sort(versions.begin(), versions.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<fs::path> paths;
  for (const auto& [version, path] : versions) paths.push_back(path);
  return paths;
}

// A scratch file of the desk's own, outside every tree it checks or publishes (a check cut short
// leaves nothing in a served folder, and a read-only tree can be checked), gone when it goes.
struct Scratch {
  Scratch()
      : path(fs::temp_directory_path() / (".correcao-" + Hex(platform::posix::RandomBytes(6)))) {}
  ~Scratch() {
    std::error_code error;
    fs::remove(path, error);
  }
  fs::path path;
};

// Bigger files take the faster level: the patch of a 200 MB file at 19 costs minutes.
int LevelFor(unsigned long long size) { return size <= (32ull << 20) ? 19 : 12; }

}  // namespace

fs::path VersionsFolderOf(const fs::path& server) {
  return server.parent_path() / ("." + server.filename().string() + ".versoes");
}

std::optional<std::string> PatchFailure(const fs::path& base, const fs::path& patchFile,
                                        unsigned long long size,
                                        const platform::Sha256Digest& digest) {
  const Scratch made;
  try {
    platform::ApplyPatch(Named(base), Named(patchFile), Named(made.path), size);
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
  if (DigestOf(made.path) != digest) return std::string("o resultado difere do arquivo");
  return std::nullopt;
}

PatchesMade MakePatches(const fs::path& channelFolder, const fs::path& channelVersions,
                        const std::function<void(const std::string&)>& report) {
  PatchesMade made;
  std::vector<fs::path> versions = KeptVersions(channelVersions);
  if (versions.size() > kPatchBaseVersions) versions.resize(kPatchBaseVersions);
  if (versions.empty()) return made;
  for (const FolderFile& file : ReleaseFolderFiles(channelFolder, false)) {
    if (PatchedPath(file.relativePath)) continue;
    const fs::path relative = HostRelative(file.relativePath);
    const unsigned long long size = fs::file_size(file.hostPath);
    if (size == 0) continue;
    const platform::Sha256Digest digest = DigestOf(file.hostPath);
    std::vector<platform::Sha256Digest> done;
    for (const fs::path& version : versions) {
      const fs::path base = version / relative;
      std::error_code error;
      if (!fs::is_regular_file(fs::symlink_status(base, error))) continue;
      const platform::Sha256Digest baseDigest = DigestOf(base);
      if (baseDigest == digest || std::find(done.begin(), done.end(), baseDigest) != done.end()) {
        continue;
      }
      done.push_back(baseDigest);
      const fs::path patch = channelFolder / HostRelative(PatchPath(baseDigest, file.relativePath));
      fs::create_directories(patch.parent_path());
      platform::MakePatch(Named(base), Named(file.hostPath), Named(patch), LevelFor(size));
      const unsigned long long patchSize = fs::file_size(patch);
      // A patch near the whole file's size saves the till nothing worth a second road.
      if (patchSize >= size / 10 * 9) {
        fs::remove(patch);
        continue;
      }
      if (const auto failure = PatchFailure(base, patch, size, digest)) {
        fs::remove(patch);
        throw Refused("a correção de " + file.relativePath + " a partir da versão " +
                      version.filename().string() + " não reproduz o arquivo: " + *failure);
      }
      ++made.count;
      made.patchBytes += patchSize;
      made.wholeBytes += size;
      report("correção de " + file.relativePath + " a partir da versão " +
             version.filename().string() + ": " + std::to_string(patchSize) + " de " +
             std::to_string(size) + " bytes");
    }
  }
  return made;
}

void KeepPublishedVersion(const fs::path& servedChannel, const fs::path& channelVersions,
                          const std::string& version) {
  const fs::path kept = channelVersions / version;
  const fs::path staged = channelVersions / ("." + version + ".novo");
  std::error_code error;
  fs::remove_all(staged, error);
  fs::create_directories(staged);
  for (const FolderFile& file : ReleaseFolderFiles(servedChannel, false)) {
    if (PatchedPath(file.relativePath)) continue;
    const fs::path target = staged / HostRelative(file.relativePath);
    fs::create_directories(target.parent_path());
    fs::create_hard_link(file.hostPath, target);
  }
  fs::remove_all(kept, error);
  fs::rename(staged, kept);
  const std::vector<fs::path> versions = KeptVersions(channelVersions);
  for (size_t i = kPatchBaseVersions; i < versions.size(); ++i) fs::remove_all(versions[i], error);
}

std::optional<fs::path> PatchBases::Find(const std::string& folder,
                                         const platform::Sha256Digest& digest) {
  if (root_.empty()) return std::nullopt;
  auto indexed = indexed_.find(folder);
  if (indexed == indexed_.end()) {
    indexed = indexed_.emplace(folder, std::map<platform::Sha256Digest, fs::path>()).first;
    for (const fs::path& version : KeptVersions(root_ / folder)) {
      for (const FolderFile& file : ReleaseFolderFiles(version, false)) {
        indexed->second.emplace(DigestOf(file.hostPath), file.hostPath);
      }
    }
  }
  const auto found = indexed->second.find(digest);
  if (found == indexed->second.end()) return std::nullopt;
  return found->second;
}

}  // namespace rz::desk
