#include "update/listing_walk.h"

#include <exception>
#include <optional>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "platform/unicode.h"
#include "update/archive_extraction.h"
#include "update/downloads.h"
#include "update/file_replacement.h"

namespace rz {
namespace {

// The new database files of the database archive, and where each walk puts a copy of them.
struct DatabaseFile {
  const char* fromArchive;
  const char* installationTarget;
  const char* updateTarget;
};
constexpr DatabaseFile kDatabaseFiles[] = {
    {"datpdvnovo.FDB", "datpdv.FDB", "Update\\datpdvnovo.FDB"},
    {"basenovo.FDB", "base.FDB", "Update\\basenovo.FDB"},
};

// After the database archive is extracted where it lies, its new database files are copied into
// place: live in an installation, beside the live ones (in "Update\") in an update. A live
// database that is already there holds a shop's data and is kept: an installation over an
// existing one must not wipe it.
void PlaceDatabaseFiles(Launcher& launcher, const std::string& folder, bool installationMode) {
  platform::MakeDirectories(folder + "Update\\");
  RegistrarLog(launcher.log, "Renomeando banco...");
  for (const DatabaseFile& file : kDatabaseFiles) {
    const std::string source = folder + file.fromArchive;
    if (!platform::FileExists(source)) continue;
    const std::string target =
        folder + (installationMode ? file.installationTarget : file.updateTarget);
    try {
      if (installationMode && platform::FileExists(target)) {
        RegistrarLog(launcher.log, "Banco existente mantido: " + target);
        continue;
      }
      platform::CopyFileTo(source, target, true);
    } catch (const std::exception& error) {
      // Like the extraction, a failed copy does not fail the entry; it is said, not hidden.
      RegistrarLog(launcher.log, "Erro ao copiar banco " + target + ". " + error.what());
    }
  }
}

// Nothing when the archive unpacked, else why not.
std::optional<std::string> ExtractDownloadedArchive(Launcher& launcher, const ListingEntry& entry,
                                                    bool installationMode) {
  const std::string local = entry.Local();
  const std::string folder = kInstallRoot + entry.Folder();
  const auto failure = ExtrairArquivo(launcher, local, folder);
  if (IsDatabaseArchive(local)) PlaceDatabaseFiles(launcher, folder, installationMode);
  RegistrarLog(launcher.log, "Extraindo arquivo " + local);
  return failure;
}

// A walk of an update that cannot bring every file in takes back what it replaced and cancels
// the prepared version, so that the till keeps its version whole; the gate lets the version in
// again at a later visit. The failure's line, the last one logged, is what the visit reports.
void TakeBack(Launcher& launcher, const std::vector<ListingEntry>& listing, const char* step) {
  launcher.report.Note(VisitOutcome::kReverted, launcher.state.statusText.Copy(), step);
  const bool whole = ReverterArquivos(launcher, listing);
  CancelarAtualizacao(launcher, !whole);
}

}  // namespace

std::vector<ListingEntry> ListingEntries(std::string_view bytes) {
  std::vector<ListingEntry> entries;
  for (const std::string& line : platform::DecodeText(bytes).lines) entries.emplace_back(line);
  return entries;
}

std::vector<ListingEntry> CarregarListagem(const std::string& path) {
  return ListingEntries(platform::ReadFileBytes(path));
}

bool ProcessarLista(Launcher& launcher, const std::vector<ListingEntry>& listing,
                    const std::string& prefix, bool installationMode, bool alwaysDownload) {
  bool result = false;
  bool manifestFetched = false;
  // An update takes the channel's files only as the version the gate admitted publishes them.
  const std::string folder = prefix.substr(0, prefix.find_last_not_of('/') + 1);
  const std::optional<double> admittedVersion =
      !installationMode && platform::EqualIgnoringCase(folder, launcher.state.releaseChannel)
          ? std::optional<double>(launcher.state.versaoGeralUp)
          : std::nullopt;
  // a. Installed files are replaced from the Update folder, a run of them at a time; the first
  //    failure takes the whole listing back and cancels the prepared version. A run ends before
  //    any other entry and after an archive, whose files a later entry may name.
  std::vector<ListingEntry> run;
  const auto replaceRun = [&] {
    const bool replaced = run.empty() || AtualizarArquivos(launcher, run);
    run.clear();
    if (!replaced) TakeBack(launcher, listing, "substituicao");
    return replaced;
  };
  for (const ListingEntry& entry : listing) {
    // An entry that would leave the install root is never looked for there: it goes straight to
    // the download, which refuses it as a failed download.
    const bool insideRoot = entry.Accepted();
    const std::string local = kInstallRoot + entry.Path();

    if (insideRoot && !alwaysDownload && platform::FileExists(local)) {
      run.push_back(entry);
      if (ExtensionOf(local) == ".zip" && !replaceRun()) return result;
      continue;
    }
    if (!replaceRun()) return result;

    // b. A settings file that the machine does not have is left for the suite to make.
    if (insideRoot && !installationMode && ExtensionOf(local) == ".ini") {
      RegistrarLog(launcher.log, local + " deve ser pulado para evitar problema.");
      continue;
    }

    // c. Everything else comes from the release server; the first failure ends the walk. The
    //    folder's manifest comes first, once, so that the programs among the files can be
    //    checked before they are started.
    if (!manifestFetched) {
      BaixarManifesto(launcher, folder, KeptManifestFolder(folder), admittedVersion);
      manifestFetched = true;
    }
    // A file that the installed version did not have goes again if the update is taken back.
    if (launcher.updateJournal && insideRoot && !platform::FileExists(local)) {
      launcher.updateJournal->NoteAdding(entry.Path());
    }
    //    An update takes the listing back (an installation keeps its own handling: it stops, and
    //    the installation run purges).
    std::string errorText;
    BaixarArquivo(launcher, entry, prefix, errorText, admittedVersion);
    if (!errorText.empty()) {
      if (!installationMode) TakeBack(launcher, listing, "download");
      return false;
    }

    // d. Archives are unpacked where they lie; in an update, one that does not unpack whole
    //    takes the listing back as well (test mode fetches nothing and counts it as done).
    if (ExtensionOf(local) == ".zip") {
      const auto failure = ExtractDownloadedArchive(launcher, entry, installationMode);
      if (failure && !installationMode && !launcher.state.testMode) {
        RegistrarLog(launcher.log, "Erro ao extrair arquivo " + entry.Path() + ": " + *failure);
        TakeBack(launcher, listing, "extracao");
        return false;
      }
    }

    // e.
    result = true;
  }
  replaceRun();
  return result;
}

}  // namespace rz
