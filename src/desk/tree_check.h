#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace rz::desk {

// What the check of a release tree found. A tree is the release server's root as a build of the
// suite makes it: the file listings at its top, a folder per channel ("Estavel", "Beta"), the
// store module's ("Ruvelina"), the tools ("Ferramentas") and the client libraries
// ("Essenciais"), each folder with its signed manifest.
struct TreeReport {
  std::vector<std::string> problems;  // one line each, Portuguese
  std::vector<std::string> folders;
  std::vector<std::string> listings;
  std::map<std::string, double> versions;  // the version each folder's manifest is signed for
  size_t files = 0;
  size_t patches = 0;  // patches proven to make their file

  bool Passed() const { return problems.empty(); }
};

// Refuses a tree that the launcher would refuse or half-install:
//   - a folder without its manifest and signature, a signature that does not verify against the
//     vendor's public key (65 bytes), a manifest that the launcher's parser refuses or that names
//     another folder, a manifest of the earlier format (no version, no number);
//   - a file of a folder missing from its manifest, listed with another size, SHA-256 or
//     spelling, a file the manifest lists that is not there, a name the launcher's entry check
//     refuses or that Windows would store under another name, a symbolic link;
//   - an archive (".zip") that the archiver cannot open;
//   - a patch whose base no kept version holds (versions: VersionsFolderOf the server's folder;
//     empty, none is), or that does not make the file it patches from that base;
//   - a listing entry that the launcher's entry check refuses, two spellings of one file in one
//     listing (letter case ignored, "/" read as "\"), an entry missing from a folder that the
//     listing is fetched from (every channel folder; "Ruvelina" for the store module's listing).
TreeReport CheckReleaseTree(const std::filesystem::path& tree, const std::string& publicKey,
                            const std::filesystem::path& versions = {});

// The release folders of a tree that hold a channel: every folder but the store module's, the
// tools' and the client libraries'.
bool IsChannelFolder(const std::string& name);

}  // namespace rz::desk
