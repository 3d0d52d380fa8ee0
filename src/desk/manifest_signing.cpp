/*
 * Signs the folders of a release tree by writing into each a manifest of its files and a signature
 * over that manifest's exact bytes. SignReleaseTree chooses and checks the folders and collects
 * their file lists; SignFiles then builds, checks, signs and writes one folder at a time.
 * Conditions that are not met are raised as Refused.
 */
#include "desk/manifest_signing.h"

#include <algorithm>
#include <fstream>
#include <set>

#include "core/release_manifest.h"
#include "desk/hex.h"
#include "platform/crypto.h"
#include "platform/posix/host_path.h"
#include "platform/posix/password_crypto.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;

// The hashing function is given a Windows-style path, so the host path is made absolute and
// converted first.
std::string DigestHex(const fs::path& file) {
  const platform::Sha256Digest digest =
      platform::Sha256OfFile(platform::posix::WindowsPathOf(fs::absolute(file).string()));
  return Hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Replaces path at once, so that a reader never sees half of it.
void WriteWhole(const fs::path& path, const std::string& bytes) {
  // In the same folder, so that the rename does not cross file systems; the random part keeps two
  // runs from sharing a temporary file.
  const fs::path temporary =
      path.parent_path() / (".assinando-" + Hex(platform::posix::RandomBytes(6)));
  try {
    {
      std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
      output << bytes;
      output.flush();
      if (!output) throw Refused("não foi possível gravar " + temporary.string());
    }
    fs::rename(temporary, path);
  } catch (...) {
    std::error_code ignored;
    // The error code version does not throw, so a failed clean-up cannot hide the exception being
    // passed on.
    fs::remove(temporary, ignored);
    throw;
  }
}

size_t SignFiles(const fs::path& folder, const std::string& folderName,
                 const std::vector<FolderFile>& files,
                 const platform::posix::ReleaseSigningKey& key) {
  const std::string manifest = ManifestText(folderName, files);
  // One implementation of the format: what the launcher's parser would refuse is not signed.
  std::string refusal;
  if (!ReleaseManifest::Parse(manifest, refusal)) {
    throw Refused("o launcher recusaria o manifesto de " + folder.string() + ": " + refusal);
  }
  const std::string signature = key.Sign(manifest);
  // The fresh signature is checked against the key's own public half before either file is
  // written.
  if (!platform::VerifyP256Signature(manifest, key.PublicPoint(), signature)) {
    throw Refused("a assinatura de " + folder.string() + " não confere com a chave");
  }
  WriteWhole(folder / kManifestFileName, manifest);
  WriteWhole(folder / kManifestSignatureFileName, Hex(signature) + "\r\n");
  return files.size();
}

}  // namespace

// The first line holds the format and folder name, then one line per file has digest, size in
// bytes and relative path. Lines end in CR LF, and the signature covers those bytes too.
std::string ManifestText(const std::string& folderName, const std::vector<FolderFile>& files) {
  std::string text = std::string(kManifestFormat) + " " + folderName + "\r\n";
  for (const FolderFile& file : files) {
    text += DigestHex(file.hostPath) + " " + std::to_string(fs::file_size(file.hostPath)) + " " +
            file.relativePath + "\r\n";
  }
  return text;
}

void SignReleaseTree(const fs::path& tree, const platform::posix::ReleaseSigningKey& key,
                     const std::vector<std::string>& onlyFolders,
                     const std::function<void(const std::string&)>& report) {
  if (!fs::is_directory(tree)) throw Refused(tree.string() + " não é uma pasta");
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
    if (fs::is_directory(entry.status())) folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  if (!onlyFolders.empty()) {
    // Missing names are gathered so that one message reports them all.
    std::string missing;
    for (const std::string& name : onlyFolders) {
      if (std::find(folders.begin(), folders.end(), name) == folders.end()) {
        missing += (missing.empty() ? "" : ", ") + name;
      }
    }
    if (!missing.empty()) {
      throw Refused("pasta " + missing + " não existe em " + tree.string());
    }
    // The set drops names given twice and keeps the sorted order.
    const std::set<std::string> chosen(onlyFolders.begin(), onlyFolders.end());
    folders.assign(chosen.begin(), chosen.end());
  }
  if (folders.empty()) throw Refused("nenhuma pasta em " + tree.string());
  for (const std::string& name : folders) {
    // The directory listing follows links, so a link to a folder can get this far.
    if (fs::is_symlink(fs::symlink_status(tree / name))) {
      throw Refused("link simbólico " + (tree / name).string());
    }
    if (!IsManifestFolderName(name)) {
      throw Refused("nome de pasta '" + name + "': só letras, dígitos, '.', '-' e '_'");
    }
  }
  // Every folder is looked at before any is signed: a refusal leaves the tree as it was.
  std::vector<std::vector<FolderFile>> files;
  for (const std::string& name : folders) {
    // Filled in the order of folders; the signing loop relies on both lists sharing an index.
    files.push_back(ReleaseFolderFiles(tree / name, IsFlatReleaseFolder(name)));
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    const size_t count = SignFiles(tree / folders[i], folders[i], files[i], key);
    report(folders[i] + ": " + std::to_string(count) + " arquivos assinados");
  }
}

}  // namespace rz::desk
