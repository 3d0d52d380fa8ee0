#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk/release_folder.h"
#include "platform/posix/release_signing_key.h"

namespace rz::desk {

// What a signing binds every manifest to. The version, when not given, is the one the build wrote
// into the tree ("versao.txt" in the channel folders), else the one the folder's manifest already
// names (a tree signed again after a change); a folder without either is refused, and so is a
// version given that the tree's "versao.txt" contradicts.
// The number, when not given, is the signing's time in seconds since 1970, or one past the
// folder's current number where that is not lower; a number given must pass the current one.
struct SigningRelease {
  std::optional<std::string> version;  // as ParseManifestVersion reads it
  std::optional<unsigned long long> number;
};

// The text of a release folder's manifest (core/release_manifest.h): the first line names the
// format and the folder, the next two the version and the number, then one line per file, in the
// order given, with its SHA-256 and size.
std::string ManifestText(const std::string& folderName, const std::string& version,
                         unsigned long long number, const std::vector<FolderFile>& files);

// Writes "manifesto.txt" and "manifesto.sig" into every folder directly inside the release tree,
// or only into the folders named; the files at the top of the tree (the listings) are not
// covered. Each manifest lists every file of its folder (refused as ReleaseFolderFiles refuses,
// every folder looked at before any is signed), is taken apart again by the launcher's own
// parser, and its signature is checked against the key's public half before it is written; each
// file replaces the old one whole. report gets one line per folder.
void SignReleaseTree(const std::filesystem::path& tree,
                     const platform::posix::ReleaseSigningKey& key, const SigningRelease& release,
                     const std::vector<std::string>& onlyFolders,
                     const std::function<void(const std::string&)>& report);

}  // namespace rz::desk
