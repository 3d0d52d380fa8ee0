#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk/release_store.h"

namespace rz::desk {

// A version to publish: which folder of the tree goes out, under which program code, and when
// and how fast the tills may take it.
struct Publication {
  std::filesystem::path tree;
  std::string channel;  // the tree's folder of the version: "Estavel", "Beta", "Ruvelina", ...
  std::int32_t program = 0;
  double version = 0;
  DateTime releaseAt;  // zero: at once
  std::int32_t dailyQuota = 0;
  // The share of reverted or failed reports (0 to 1) that halts the version by itself, once at
  // least minimumReports are in; none without a share.
  std::optional<double> failureThreshold;
  std::int32_t minimumReports = 0;
  // Only the checks of step 1: what would be published is reported, nothing is touched.
  bool dryRun = false;
  // The vendor's signing key (PEM): with it the channel's changed files get patches from the
  // last versions published (step 2), and the channel's manifest is signed again with them.
  std::optional<std::filesystem::path> signingKey;
};

// The staging folder of a change to the server's folder: the server's content, each file a
// second name of the one served (nothing is copied, and nothing served is ever changed in place),
// except the pieces named, which come from tree, copied.
void FillStaging(const std::filesystem::path& staging, const std::filesystem::path& server,
                 const std::filesystem::path& tree, const std::vector<std::string>& pieces);

// Where the pieces that the publication of a version replaced are kept, with the file naming
// every piece the publication placed; only the program's newest publication keeps them.
std::filesystem::path ReplacedPiecesFolder(const std::filesystem::path& server,
                                           std::int32_t program, double version);
inline constexpr const char* kPlacedPiecesFile = ".pecas-publicadas";

// Publishes a checked tree:
//   1. the tree is checked (CheckReleaseTree) and the version must be above every version of
//      its program code: otherwise nothing is touched;
//   2. a staging folder beside the release server's folder receives the server's current
//      content and, over it, the tree's channel folder, the listings at its top that belong to
//      the channel (the store module's listing for "Ruvelina", the others for any other channel),
//      and its tools and client libraries; other channel folders of the tree are left out; with
//      a signing key, the channel folder gets the patches of its files from the versions kept
//      (MakePatches) and its manifest is signed again, for the same version;
//   3. the staging folder goes to the disk and is exchanged with the server's folder in one step,
//      so that a till sees the old release or the new one, never a mix;
//   4. the version row and its audit row are added; should that fail, the server's folder is
//      exchanged back, and the database and the server are as they were; otherwise what the
//      publication replaced is kept (ReplacedPiecesFolder) for a withdrawal;
//   5. the channel folder as published is kept among its versions (KeepPublishedVersion), the
//      bases of the next version's patches.
// Refused (with every problem of the check) as Refused, a version that is not the newest as
// ChangeRefused; failures of the database or the file system are reported likewise after the
// server's folder is put back. report gets progress lines.
void PublishTree(const Publication& publication, const std::string& serverFolder,
                 const std::string& publicKey, ReleaseStore& store, const Actor& who,
                 const std::function<void(const std::string&)>& report);

}  // namespace rz::desk
