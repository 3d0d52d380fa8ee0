#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rz {

// A listing entry names a file under the install root. The elevated launcher moves, overwrites,
// stops and restores files by these names, so an entry that could reach outside the root is
// refused by every operation that takes one: empty, a NUL character anywhere (the system would
// see only what comes before it), a drive or a colon anywhere (alternate data streams), a leading
// "\" or "/", or a folder component that Windows reads as "..", a control character (Windows
// has no such names), or a name that did not decode: malformed UTF-8, or U+FFFD, which the text
// decoders put where a listing's bytes were malformed (Windows would turn every malformed name
// into the same one with U+FFFD, another file than the one listed).
// Components are separated by "\" and by "/", as Windows accepts both.
//
// Every accepted entry has one name as Windows sees it (CanonicalEntry), so two spellings of one
// file are known as one: refused as well are an empty folder name ("PDV\\a.exe"), a "." folder
// ("PDV\.\a.exe"), a name that ends in a dot or a blank (Windows drops them: "a.exe." is
// "a.exe"), a short 8.3 alias ("PROGRA~1", "ARQUIV~2.EXE"), which names another entry's file,
// and a reserved device name in any component, any letter case and with any extension ("COM1",
// "lpt1.txt", "NUL", "Aux.dll", "CONIN$"), which Windows opens as a device instead of a file.
//
// Returns the message of the refusal ("Caminho recusado: ..."), or nothing for a good entry.
std::optional<std::string> EntryRefusal(std::string_view entry);

// The name of the file an accepted entry names, for comparing entries wherever one is a key:
// "/" read as "\", the letters (ASCII and Latin-1, the suite's names) in capitals, as Windows
// compares names. Only for entries that EntryRefusal accepts.
std::string CanonicalEntry(std::string_view entry);

// Whether two accepted entries name one file.
bool SameEntry(std::string_view a, std::string_view b);

// An entry as a log line shows it: control characters and the bytes of malformed UTF-8 as
// "<XX>" (hex), which no Windows name can hold, so the line stays one readable line whatever the
// listing held; a name longer than any Windows path is cut with "...".
std::string PrintableEntry(std::string_view entry);

// The install root followed by the entry, or the refusal as an error (std::runtime_error).
std::string InstallRootPath(std::string_view entry);

}  // namespace rz
