#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desk/release_folder.h"
#include "platform/posix/release_signing_key.h"

namespace rz::desk {

// The text of a release folder's manifest (core/release_manifest.h): the first line names the
// format and the folder, then one line per file, in the order given, with its SHA-256 and size.
std::string ManifestText(const std::string& folderName, const std::vector<FolderFile>& files);

// Writes "manifesto.txt" and "manifesto.sig" into every folder directly inside the release tree,
// or only into the folders named; the files at the top of the tree (the listings) are not
// covered. Each manifest lists every file of its folder (refused as ReleaseFolderFiles refuses,
// every folder looked at before any is signed), is taken apart again by the launcher's own
// parser, and its signature is checked against the key's public half before it is written; each
// file replaces the old one whole. report gets one line per folder.
void SignReleaseTree(const std::filesystem::path& tree,
                     const platform::posix::ReleaseSigningKey& key,
                     const std::vector<std::string>& onlyFolders,
                     const std::function<void(const std::string&)>& report);

}  // namespace rz::desk
