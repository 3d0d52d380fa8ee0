#include "update/archive_extraction.h"

#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "system/link_guard.h"
#include "system/windows_integration.h"

namespace rz {
namespace {

// "x -aoa", the archive, then "-o" and the destination folder, each one argument whatever blanks
// they hold. The folder's closing "\" stands after the quote, so that no parser reads "\"" as an
// escaped quote.
std::string ExtractionParameters(const std::string& archive, const std::string& destination) {
  const std::string folder = destination.substr(0, destination.size() - 1);
  return "x -aoa \"" + archive + "\" -o\"" + folder + "\"\\";
}

// Removes a folder and everything in it; a link inside is removed as the entry it is, never
// followed. Best effort: what cannot go stays for the next visit's clean-up.
void RemoveTree(const std::string& folder) noexcept {
  try {
    for (const platform::FolderEntry& entry : platform::FolderEntries(folder)) {
      const std::string path = folder + entry.name;
      try {
        if (entry.kind == platform::FolderEntryKind::kFolder) {
          RemoveTree(path + "\\");
        } else if (entry.kind == platform::FolderEntryKind::kLink) {
          // A junction or a link to a folder goes as a folder does on Windows.
          try {
            platform::RemoveFile(path);
          } catch (const std::exception&) {
            platform::RemoveEmptyDirectory(path);
          }
        } else {
          platform::RemoveFile(path);
        }
      } catch (const std::exception&) {
      }
    }
    platform::RemoveEmptyDirectory(folder);
  } catch (const std::exception&) {
  }
}

// The files that the archive unpacked below staging, as paths relative to it ("sub\a.txt");
// refused with the reason when anything there is not a plain file or folder (a link, a junction,
// a device) or would not be a name of its own under the install root.
std::vector<std::string> StagedFiles(const std::string& staging, const std::string& below,
                                     std::optional<std::string>& refusal) {
  std::vector<std::string> files;
  for (const platform::FolderEntry& entry : platform::FolderEntries(staging + below)) {
    const std::string relative = below + entry.name;
    if (entry.kind == platform::FolderEntryKind::kLink) {
      refusal = "o arquivo compactado traz uma ligação: " + PrintableEntry(relative);
    } else if (entry.kind == platform::FolderEntryKind::kOther) {
      refusal =
          "o arquivo compactado traz algo que não é arquivo nem pasta: " + PrintableEntry(relative);
    } else if (const auto nameRefusal = EntryRefusal(relative)) {
      refusal = "o arquivo compactado traz um nome recusado: " + *nameRefusal;
    } else if (entry.kind == platform::FolderEntryKind::kFolder) {
      for (std::string& file : StagedFiles(staging, relative + "\\", refusal)) {
        files.push_back(std::move(file));
      }
    } else {
      files.push_back(relative);
    }
    if (refusal) return {};
  }
  return files;
}

}  // namespace

std::optional<std::string> ExtrairArquivo(Launcher& launcher, const std::string& archive,
                                          const std::string& destinationFolder) {
  // A folder of its own for this extraction; what a visit cut short left there goes with the
  // process's first extraction.
  static std::atomic<unsigned> counter{0};
  const unsigned number = ++counter;
  const std::string staging = kArchiveStagingFolder + std::to_string(platform::CurrentProcessId()) +
                              "-" + std::to_string(number) + "\\";
  try {
    RecusarLigacoes(launcher, staging);
    if (number == 1) RemoveTree(kArchiveStagingFolder);
    platform::MakeDirectories(staging);
  } catch (const std::exception& error) {
    return std::string("pasta de descompactação ") + staging + ": " + error.what();
  }
  const auto failure = [&staging](std::string why) {
    RemoveTree(staging);
    return std::optional<std::string>(std::move(why));
  };

  const std::optional<int> exitCode = ExecutarProcessoAteOFim(
      launcher, kToolsFolder + "7z.exe", 0, ExtractionParameters(archive, staging));
  if (!exitCode) return failure("7-Zip não pôde ser iniciado");
  if (*exitCode != 0) return failure("7-Zip terminou com o código " + std::to_string(*exitCode));

  // Everything the archive holds is looked at before any of it moves: a link among it would
  // have the next write through its name land outside the install root.
  std::optional<std::string> refusal;
  std::vector<std::string> files;
  try {
    files = StagedFiles(staging, "", refusal);
  } catch (const std::exception& error) {
    refusal = error.what();
  }
  if (refusal) return failure(*refusal);

  // The destination's way is checked for links as every replacement's is; each file then takes
  // its place by a rename, replacing what lay there.
  try {
    for (const std::string& file : files) {
      const std::string target = destinationFolder + file;
      RecusarLigacoes(launcher, target);
      platform::MakeDirectories(FolderOf(target));
      platform::MoveFileReplacing(staging + file, target);
    }
  } catch (const std::exception& error) {
    return failure(error.what());
  }
  RemoveTree(staging);
  return std::nullopt;
}

bool IsDatabaseArchive(const std::string& path) {
  return UpperAsciiLetters(FileNameOf(path)) == "BANCO.ZIP";
}

}  // namespace rz
