#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/crypto.h"

namespace rz::desk {

// How many of a channel's latest published versions a new version gets patches from.
inline constexpr std::size_t kPatchBaseVersions = 3;

// Where the desk keeps the versions published into a server's folder: beside it,
// ".<name>.versoes/<channel>/<version>/", each the channel folder as it was published (second
// names of the served files: nothing is copied, and nothing served is ever changed in place).
std::filesystem::path VersionsFolderOf(const std::filesystem::path& server);

struct PatchesMade {
  std::size_t count = 0;
  unsigned long long patchBytes = 0;
  // What the patched files weigh whole.
  unsigned long long wholeBytes = 0;
};

// Adds to a channel folder about to be published, for each of its files that a kept version
// (channelVersions, newest first, at most kPatchBaseVersions) holds with other bytes, the patch
// from that version's file (zstd patch-from), under the path a manifest lists it by
// (core/release_manifest.h): one per distinct base. A patch is kept only when it is well below
// the whole file, and only after it has been applied to its base and given the file's SHA-256.
// report gets one line per patch.
PatchesMade MakePatches(const std::filesystem::path& channelFolder,
                        const std::filesystem::path& channelVersions,
                        const std::function<void(const std::string&)>& report);

// Keeps the channel folder as the server now serves it as version, and lets the versions beyond
// the last kPatchBaseVersions go.
void KeepPublishedVersion(const std::filesystem::path& servedChannel,
                          const std::filesystem::path& channelVersions, const std::string& version);

// The bases of the patches a check meets: every file of the kept versions of a folder, by
// SHA-256, hashed the first time one is asked for.
class PatchBases {
 public:
  // An empty root: no bases at all.
  explicit PatchBases(std::filesystem::path versionsRoot) : root_(std::move(versionsRoot)) {}

  std::optional<std::filesystem::path> Find(const std::string& folder,
                                            const platform::Sha256Digest& digest);

 private:
  std::filesystem::path root_;
  std::map<std::string, std::map<platform::Sha256Digest, std::filesystem::path>> indexed_;
};

// Whether the patch at patchFile, applied to base, gives size bytes with that SHA-256; the
// reason when it does not.
std::optional<std::string> PatchFailure(const std::filesystem::path& base,
                                        const std::filesystem::path& patchFile,
                                        unsigned long long size,
                                        const platform::Sha256Digest& digest);

}  // namespace rz::desk
