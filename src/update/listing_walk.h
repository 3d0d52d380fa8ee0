#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "context/launcher.h"
#include "core/listing_entry.h"

namespace rz {

// The entries of a listing file: a byte-order mark selects UTF-8 or UTF-16, otherwise the ANSI
// code page; a line ends at CR LF, LF or CR; an empty line is an entry with an empty path; nothing
// is trimmed. Each entry is read once into a ListingEntry: one that EntryRefusal accepts comes in
// its one spelling, "\" between its folders ("SERVER/BD/BANCO.zip" is "SERVER\BD\BANCO.zip");
// a refused one as the listing wrote it, with its refusal. A missing or unreadable file is an
// OsError for the caller.
std::vector<ListingEntry> CarregarListagem(const std::string& path);

// The entries that the bytes of a listing file hold, by the rules above (what CarregarListagem
// reads from the file).
std::vector<ListingEntry> ListingEntries(std::string_view bytes);

// Walks a listing entry by entry into the install root. Installed files are replaced from the
// Update folder (unless alwaysDownload); the first failed replacement reverts the whole listing
// and cancels the prepared update. Other entries are downloaded under the prefix, a release folder
// and "/" (".ini" entries that are not installed are skipped in the update walk); the folder's
// signed manifest is fetched before the first of them (BaixarManifesto). The first failed
// download stops the walk. Downloaded archives are extracted, and the database archive's new
// database files are copied where the walk's mode puts them. True when at least one entry came
// through the download step and the walk did not end at a failed download. An error of the purge
// inside the cancel is let through.
bool ProcessarLista(Launcher& launcher, const std::vector<ListingEntry>& listing,
                    const std::string& prefix, bool installationMode, bool alwaysDownload);

}  // namespace rz
