#include "desk/publish.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "core/layout.h"
#include "core/number_format.h"
#include "core/release_manifest.h"
#include "desk/hex.h"
#include "desk/manifest_signing.h"
#include "desk/patches.h"
#include "desk/programs.h"
#include "desk/release_folder.h"
#include "desk/tree_check.h"
#include "platform/posix/host_folders.h"
#include "platform/posix/password_crypto.h"
#include "platform/posix/release_signing_key.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;
using platform::posix::ExchangeFolders;

// What of the tree goes to the server with a channel: its folder, the listings that name its
// files, and the tools and client libraries that every channel shares.
std::vector<std::string> PiecesToPublish(const fs::path& tree, const std::string& channel) {
  std::vector<std::string> pieces = {channel};
  if (channel == kStoreModuleReleaseFolder) {
    pieces.push_back(ListingNameForSuffix(kStoreModuleListingSuffix));
  } else {
    for (const InstallType& type : kInstallTypes) pieces.push_back(ListingName(type.code));
  }
  pieces.push_back(kToolsReleaseFolder);
  pieces.push_back(kEssentialsReleaseFolder);
  std::vector<std::string> present;
  for (const std::string& piece : pieces) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(tree / piece, error))) present.push_back(piece);
  }
  return present;
}

size_t CountFiles(const fs::path& path) {
  if (!fs::is_directory(fs::symlink_status(path))) return 1;
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) ++count;
  }
  return count;
}

}  // namespace

void FillStaging(const fs::path& staging, const fs::path& server, const fs::path& tree,
                 const std::vector<std::string>& pieces) {
  for (const fs::directory_entry& entry : fs::directory_iterator(server)) {
    const std::string name = entry.path().filename().string();
    if (std::find(pieces.begin(), pieces.end(), name) != pieces.end()) continue;
    fs::copy(entry.path(), staging / name,
             fs::copy_options::recursive | fs::copy_options::create_hard_links |
                 fs::copy_options::copy_symlinks);
  }
  for (const std::string& piece : pieces) {
    fs::copy(tree / piece, staging / piece, fs::copy_options::recursive);
  }
}

namespace {

// Whether a folder is the release server's: empty (its first release is on its way) or holding
// what a published release holds, a file listing that the tills fetch first or a folder with its
// signed manifest. Any other folder (a mistyped "/", someone's home) would have its whole content
// linked into the staging folder and exchanged with the tree's.
bool IsReleaseServerFolder(const fs::path& server) {
  std::vector<std::string> listings = {ListingNameForSuffix(kStoreModuleListingSuffix)};
  for (const InstallType& type : kInstallTypes) listings.push_back(ListingName(type.code));
  bool empty = true;
  for (const fs::directory_entry& entry : fs::directory_iterator(server)) {
    empty = false;
    const std::string name = entry.path().filename().string();
    std::error_code error;
    const fs::file_status status = fs::symlink_status(entry.path(), error);
    if (fs::is_regular_file(status) &&
        std::find(listings.begin(), listings.end(), name) != listings.end()) {
      return true;
    }
    if (fs::is_directory(status) && fs::is_regular_file(entry.path() / kManifestFileName, error) &&
        fs::is_regular_file(entry.path() / kManifestSignatureFileName, error)) {
      return true;
    }
  }
  return empty;
}

// What a publication replaced, kept beside the server's folder (by the program code and the
// version that replaced it) so that a mistaken publication can be withdrawn: the pieces it
// replaced, and the list of every piece it placed. A failure here costs only that.
void KeepReplaced(const fs::path& staging, const fs::path& parent, const std::string& name,
                  const Publication& publication, const std::vector<std::string>& pieces,
                  const std::function<void(const std::string&)>& report) {
  const fs::path keep =
      ReplacedPiecesFolder(parent / name, publication.program, publication.version);
  try {
    // Only the newest version can be withdrawn with its files: what the earlier publications of
    // the program replaced is no longer needed.
    std::error_code error;
    if (fs::is_directory(keep.parent_path(), error)) {
      for (const fs::directory_entry& earlier : fs::directory_iterator(keep.parent_path())) {
        fs::remove_all(earlier.path());
      }
    }
    fs::create_directories(keep);
    std::string list;
    for (const std::string& piece : pieces) {
      list += piece + "\n";
      if (fs::exists(fs::symlink_status(staging / piece)))
        fs::rename(staging / piece, keep / piece);
    }
    std::ofstream(keep / kPlacedPiecesFile) << list;
  } catch (const std::exception& error) {
    report(std::string("aviso: o conteúdo substituído não foi guardado (") + error.what() +
           "); esta versão não poderá ser retirada");
  }
}

}  // namespace

fs::path ReplacedPiecesFolder(const fs::path& server, std::int32_t program, double version) {
  return server.parent_path() / ("." + server.filename().string() + ".anteriores") /
         std::to_string(program) / FormatNumber(version, ".");
}

void PublishTree(const Publication& publication, const std::string& serverFolder,
                 const std::string& publicKey, ReleaseStore& store, const Actor& who,
                 const std::function<void(const std::string&)>& report) {
  const std::string& channel = publication.channel;
  const std::string version = FormatNumber(publication.version, ".");
  if (!IsManifestFolderName(channel) || channel == kToolsReleaseFolder ||
      channel == kEssentialsReleaseFolder) {
    throw Refused("canal inválido: " + channel);
  }
  if (ProgramOfChannel(channel) != publication.program) {
    throw Refused("o canal " + channel + " é o programa " +
                  std::to_string(ProgramOfChannel(channel)) + " para os caixas, não " +
                  std::to_string(publication.program));
  }
  if (publication.dailyQuota < 0) {
    throw Refused("cota diária negativa: para suspender uma versão, cancele-a");
  }
  if (serverFolder.empty()) throw Refused("ReleaseServerFolder não configurada");
  fs::path server = fs::absolute(serverFolder).lexically_normal();
  if (!server.has_filename()) server = server.parent_path();
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(server, error))) {
    throw Refused("a pasta do servidor de publicação não é uma pasta: " + server.string());
  }
  if (server == server.root_path() || !IsReleaseServerFolder(server)) {
    throw Refused("a pasta " + server.string() +
                  " não é a do servidor de publicação (não está vazia e não tem uma listagem de "
                  "arquivos nem um manifesto assinado): confira ReleaseServerFolder");
  }
  const fs::path parent = server.parent_path();
  const std::string name = server.filename().string();

  // 1. One publication at a time on a server's folder; the tree and the version first.
  const auto lock =
      platform::posix::FileLock::TryTake((parent / ("." + name + ".publicando")).string());
  if (!lock) throw Refused("outra publicação está em andamento em " + server.string());
  // A staging folder that is still there belongs to a publication that was cut short (the lock
  // was its own): before its exchange it is the unfinished new content, after it the old one.
  const std::string stagingPrefix = "." + name + ".novo-";
  for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
    if (entry.path().filename().string().rfind(stagingPrefix, 0) == 0) {
      report("removida a pasta " + entry.path().string() + " de uma publicação interrompida");
      fs::remove_all(entry.path());
    }
  }
  TreeReport checked = CheckReleaseTree(publication.tree, publicKey, VersionsFolderOf(server));
  if (!checked.Passed()) throw TreeRefused(std::move(checked.problems));
  if (std::find(checked.folders.begin(), checked.folders.end(), channel) == checked.folders.end()) {
    throw Refused("a árvore não tem a pasta do canal " + channel);
  }
  // The till takes the channel's files only under a manifest of the version its gate admitted.
  if (checked.versions[channel] != publication.version) {
    throw Refused("o manifesto de " + channel + " é da versão " +
                  FormatNumber(checked.versions[channel], ".") + ", não da " + version +
                  ": assine a árvore com --version " + version);
  }
  report("árvore conferida: " + std::to_string(checked.files) + " arquivos em " +
         std::to_string(checked.folders.size()) + " pastas, " +
         std::to_string(checked.listings.size()) + " listagens");
  store.CheckPublishable(publication.program, publication.version);
  std::optional<platform::posix::ReleaseSigningKey> signingKey;
  if (publication.signingKey) {
    signingKey.emplace(platform::posix::ReleaseSigningKey::Load(publication.signingKey->string()));
    if (signingKey->PublicPoint() != publicKey) {
      throw Refused("a chave " + publication.signingKey->string() +
                    " não é a da chave pública de publicação");
    }
  }
  if (publication.dryRun) {
    report("simulação: a versão " + version + " do programa " +
           std::to_string(publication.program) + " seria publicada; nada foi publicado");
    return;
  }

  // 2. The new content beside the served one.
  const std::vector<std::string> pieces = PiecesToPublish(publication.tree, channel);
  for (const std::string& folder : checked.folders) {
    if (std::find(pieces.begin(), pieces.end(), folder) == pieces.end()) {
      report("pasta " + folder + " da árvore não publicada (o canal é " + channel + ")");
    }
  }
  const fs::path staging = parent / (stagingPrefix + Hex(platform::posix::RandomBytes(6)));
  size_t copied = 0;
  try {
    fs::create_directory(staging);
    FillStaging(staging, server, publication.tree, pieces);
    for (const std::string& piece : pieces) copied += CountFiles(publication.tree / piece);
    if (signingKey) {
      const PatchesMade made =
          MakePatches(staging / channel, VersionsFolderOf(server) / channel, report);
      if (made.count > 0) {
        SigningRelease release;
        release.version = version;
        SignReleaseTree(staging, *signingKey, release, {channel}, report);
        report(std::to_string(made.count) + " correções: " + std::to_string(made.patchBytes) +
               " bytes em vez de " + std::to_string(made.wholeBytes));
      }
    }
    // 3. On the disk before it is served: a power cut must not leave half-written files there.
    platform::posix::SyncFileSystemOf(staging.string());
    ExchangeFolders(staging.string(), server.string());
    platform::posix::SyncFolder(parent.string());
  } catch (...) {
    fs::remove_all(staging, error);
    throw;
  }
  report(std::to_string(copied) + " arquivos do canal " + channel + " em " + server.string());

  // 4. The row that opens the gate; the old content (now at the staging path) is kept until it
  // is in.
  VersionRow row;
  row.program = publication.program;
  row.version = publication.version;
  row.releaseAt = publication.releaseAt;
  row.dailyQuota = publication.dailyQuota;
  row.failureThreshold = publication.failureThreshold;
  row.minimumReports = publication.minimumReports;
  const auto putBack = [&] {
    ExchangeFolders(staging.string(), server.string());
    platform::posix::SyncFolder(parent.string());
    fs::remove_all(staging, error);
  };
  try {
    store.AddVersion(row, who,
                     "canal " + channel + ", " + std::to_string(copied) + " arquivos publicados");
  } catch (const ChangeRefused&) {
    putBack();
    throw;
  } catch (const std::exception&) {
    // A commit whose answer was lost may have gone through all the same.
    bool committed = false;
    try {
      committed = store.HasVersion(publication.program, publication.version);
    } catch (const std::exception&) {
    }
    if (!committed) {
      putBack();
      throw;
    }
  }
  KeepReplaced(staging, parent, name, publication, pieces, report);
  fs::remove_all(staging, error);
  report("versão " + version + " do programa " + std::to_string(publication.program) +
         " publicada");
  // 5. The next version's bases; a version not kept only means no patches from it.
  try {
    KeepPublishedVersion(server / channel, VersionsFolderOf(server) / channel, version);
  } catch (const std::exception& failure) {
    report("a versão " + version + " não foi guardada para as correções: " + failure.what());
  }
}

}  // namespace rz::desk
