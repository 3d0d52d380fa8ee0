/*
 * Turns a release folder on disk into a sorted list of relative paths, or refuses it at the first
 * problem found. ReleaseFolderFiles has Walk collect the files depth first, with CheckComponent
 * judging names on the way; only then are whole paths put to the launcher's entry check and
 * compared with each other as Windows would.
 */
#include "desk/release_folder.h"

#include <algorithm>
#include <map>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/release_manifest.h"
#include "platform/unicode.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;

// Refuses a name the launcher would refuse or Windows would store under another name.
void CheckComponent(const std::string& name, const fs::path& where) {
  const std::string shown = "'" + PrintableEntry(name) + "' em " + where.string();
  if (!platform::IsValidUtf8(name)) {
    throw Refused("nome que não é UTF-8 em " + where.string());
  }
  for (const char c : name) {
    // Where char is signed, the first byte of "ã" (0xC3) would read as -61 and pass for a control
    // character without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) throw Refused("caractere de controle no nome " + shown);
  }
  if (name.find_first_of("\\:/") != std::string::npos) {
    throw Refused("\\, : ou / no nome " + shown);
  }
  // "..." and ".. ." are refused here, while "a..b" passes because it holds something besides dots
  // and blanks. An empty name must stop here, as back() below needs a character.
  if (name.empty() || name == "." ||
      (name.find("..") != std::string::npos && name.find_first_not_of(". ") == std::string::npos)) {
    throw Refused("nome " + shown);
  }
  if (name.back() == '.' || name.back() == ' ') {
    throw Refused("nome terminado em ponto ou espaço " + shown + " (o Windows o muda)");
  }
}

void Walk(const fs::path& folder, const fs::path& current, const std::string& prefix, bool flat,
          std::vector<FolderFile>& files) {
  for (const fs::directory_entry& entry : fs::directory_iterator(current)) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    // The status of the entry itself, not of a link's target: otherwise a link to a folder would
    // be walked like a real one.
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) throw Refused("link simbólico " + path.string());
    if (fs::is_directory(status)) {
      if (flat) {
        throw Refused("subpasta " + path.string() + ": " + folder.string() + " guarda só arquivos");
      }
      CheckComponent(name, current);
      Walk(folder, path, prefix + name + "\\", flat, files);
      continue;
    }
    // Only at the top, where the prefix is still empty; a "manifesto.txt" in a subfolder is listed
    // like any other file.
    if (prefix.empty() && (name == kManifestFileName || name == kManifestSignatureFileName)) {
      continue;
    }
    if (!fs::is_regular_file(status)) throw Refused(path.string() + " não é um arquivo comum");
    CheckComponent(name, current);
    files.push_back({prefix + name, path});
  }
}

}  // namespace

bool IsFlatReleaseFolder(std::string_view name) {
  return platform::EqualIgnoringCase(name, kToolsReleaseFolder) ||
         platform::EqualIgnoringCase(name, kEssentialsReleaseFolder);
}

std::string WindowsComparisonKey(std::string_view relativePath) {
  std::string slashes(relativePath);
  std::replace(slashes.begin(), slashes.end(), '/', '\\');
  return platform::UpperCaseText(slashes);
}

std::vector<FolderFile> ReleaseFolderFiles(const fs::path& folder, bool flat) {
  std::vector<FolderFile> files;
  try {
    Walk(folder, folder, "", flat, files);
  } catch (const fs::filesystem_error& error) {
    throw Refused(error.what());
  }
  std::map<std::string, std::string> seen;
  for (const FolderFile& file : files) {
    // The launcher's own check of an entry, whatever it refuses today.
    if (auto refusal = EntryRefusal(file.relativePath)) {
      throw Refused(*refusal + " em " + folder.string());
    }
    // "PDV\a.dll" and "pdv\A.dll" share one key, so the second is not added and at->second still
    // holds the first spelling for the message.
    const auto [at, added] =
        seen.emplace(WindowsComparisonKey(file.relativePath), file.relativePath);
    if (!added) {
      throw Refused(at->second + " e " + file.relativePath + " são o mesmo arquivo no Windows");
    }
  }
  // A directory iterator promises no order; sorting gives the same list for the same files.
  std::sort(files.begin(), files.end(), [](const FolderFile& a, const FolderFile& b) {
    return a.relativePath < b.relativePath;
  });
  return files;
}

}  // namespace rz::desk
