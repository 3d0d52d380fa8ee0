#include "desk/manifest_signing.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>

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

// The manifest a folder holds now, as its text says; nothing when there is none or it is not one.
std::optional<ReleaseManifest> CurrentManifest(const fs::path& folder) {
  std::error_code error;
  const fs::path path = folder / kManifestFileName;
  if (!fs::is_regular_file(fs::symlink_status(path, error))) return std::nullopt;
  if (fs::file_size(path, error) > kManifestMaxSize || error) return std::nullopt;
  std::ifstream input(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  std::string refusal;
  return ReleaseManifest::Parse(text, refusal);
}

// The version a build of the suite wrote into the tree: "versao.txt" in its channel folders
// ("2.5" and a line end); nothing when no folder holds one. Folders that disagree are refused.
std::optional<std::string> TreeVersion(const fs::path& tree,
                                       const std::vector<std::string>& folders) {
  std::optional<std::string> version;
  for (const std::string& name : folders) {
    const fs::path path = tree / name / "versao.txt";
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error)) || fs::file_size(path, error) > 64) {
      continue;
    }
    std::ifstream input(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (!ParseManifestVersion(text)) throw Refused(path.string() + " não diz uma versão: " + text);
    if (version && *version != text) {
      throw Refused("as pastas da árvore dizem versões diferentes: " + *version + " e " + text);
    }
    version = text;
  }
  return version;
}

// The version and number that folder's manifest gets.
std::pair<std::string, unsigned long long> Binding(const fs::path& folder,
                                                   const SigningRelease& release,
                                                   const std::optional<std::string>& treeVersion) {
  const auto current = CurrentManifest(folder);
  const unsigned long long previous = current ? current->Number() : 0;
  std::string version;
  if (release.version) {
    if (!ParseManifestVersion(*release.version)) {
      throw Refused("versão inválida para o manifesto: " + *release.version +
                    " (dígitos, com \".\" antes da fração)");
    }
    if (treeVersion &&
        ParseManifestVersion(*treeVersion) != ParseManifestVersion(*release.version)) {
      throw Refused("--version " + *release.version + ", mas a árvore diz " + *treeVersion +
                    " em versao.txt");
    }
    version = *release.version;
  } else if (treeVersion) {
    version = *treeVersion;
  } else if (current && !current->IsLegacy()) {
    version = current->VersionText();
  } else {
    throw Refused("falta --version: a árvore não tem versao.txt e o manifesto de " +
                  folder.string() + " não diz a versão");
  }
  unsigned long long number = 0;
  if (release.number) {
    if (*release.number <= previous) {
      throw Refused("--number " + std::to_string(*release.number) + " não passa do número " +
                    std::to_string(previous) + " já assinado em " + folder.string());
    }
    number = *release.number;
  } else {
    const auto now = static_cast<unsigned long long>(std::time(nullptr));
    number = std::max(now, previous + 1);
  }
  return {version, number};
}

size_t SignFiles(const fs::path& folder, const std::string& folderName,
                 const std::pair<std::string, unsigned long long>& binding,
                 const std::vector<FolderFile>& files,
                 const platform::posix::ReleaseSigningKey& key) {
  const std::string manifest = ManifestText(folderName, binding.first, binding.second, files);
  // One implementation of the format: what the launcher's parser would refuse is not signed.
  std::string refusal;
  if (!ReleaseManifest::Parse(manifest, refusal)) {
    throw Refused("o launcher recusaria o manifesto de " + folder.string() + ": " + refusal);
  }
  const std::string signature = key.Sign(manifest);
  if (!platform::VerifyP256Signature(manifest, key.PublicPoint(), signature)) {
    throw Refused("a assinatura de " + folder.string() + " não confere com a chave");
  }
  WriteWhole(folder / kManifestFileName, manifest);
  WriteWhole(folder / kManifestSignatureFileName, Hex(signature) + "\r\n");
  return files.size();
}

}  // namespace

std::string ManifestText(const std::string& folderName, const std::string& version,
                         unsigned long long number, const std::vector<FolderFile>& files) {
  std::string text = std::string(kManifestFormat) + " " + folderName + "\r\n" +
                     std::string(kManifestVersionKey) + " " + version + "\r\n" +
                     std::string(kManifestNumberKey) + " " + std::to_string(number) + "\r\n";
  for (const FolderFile& file : files) {
    text += DigestHex(file.hostPath) + " " + std::to_string(fs::file_size(file.hostPath)) + " " +
            file.relativePath + "\r\n";
  }
  return text;
}

void SignReleaseTree(const fs::path& tree, const platform::posix::ReleaseSigningKey& key,
                     const SigningRelease& release, const std::vector<std::string>& onlyFolders,
                     const std::function<void(const std::string&)>& report) {
  if (!fs::is_directory(tree)) throw Refused(tree.string() + " não é uma pasta");
  std::vector<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
    if (fs::is_directory(entry.status())) folders.push_back(entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  if (!onlyFolders.empty()) {
    std::string missing;
    for (const std::string& name : onlyFolders) {
      if (std::find(folders.begin(), folders.end(), name) == folders.end()) {
        missing += (missing.empty() ? "" : ", ") + name;
      }
    }
    if (!missing.empty()) {
      throw Refused("pasta " + missing + " não existe em " + tree.string());
    }
    const std::set<std::string> chosen(onlyFolders.begin(), onlyFolders.end());
    folders.assign(chosen.begin(), chosen.end());
  }
  if (folders.empty()) throw Refused("nenhuma pasta em " + tree.string());
  for (const std::string& name : folders) {
    if (fs::is_symlink(fs::symlink_status(tree / name))) {
      throw Refused("link simbólico " + (tree / name).string());
    }
    if (!IsManifestFolderName(name)) {
      throw Refused("nome de pasta '" + name + "': só letras, dígitos, '.', '-' e '_'");
    }
  }
  // Every folder is looked at before any is signed: a refusal leaves the tree as it was.
  std::vector<std::vector<FolderFile>> files;
  std::vector<std::pair<std::string, unsigned long long>> bindings;
  std::vector<std::string> everyFolder;
  for (const fs::directory_entry& entry : fs::directory_iterator(tree)) {
    if (fs::is_directory(entry.symlink_status())) everyFolder.push_back(entry.path().filename());
  }
  const std::optional<std::string> treeVersion = TreeVersion(tree, everyFolder);
  for (const std::string& name : folders) {
    files.push_back(ReleaseFolderFiles(tree / name, IsFlatReleaseFolder(name)));
    bindings.push_back(Binding(tree / name, release, treeVersion));
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    const size_t count = SignFiles(tree / folders[i], folders[i], bindings[i], files[i], key);
    report(folders[i] + ": " + std::to_string(count) + " arquivos assinados");
  }
}

}  // namespace rz::desk
