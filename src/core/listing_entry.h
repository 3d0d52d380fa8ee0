#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One entry of a listing, read once where the listing is read and handed on as it is: every later
// step takes its spelling, key, folder and name from here instead of the listing's text.
// An accepted entry is spelt one way, "\" between its folders ("SERVER/BD/BANCO.zip" is
// "SERVER\BD\BANCO.zip"); a refused one keeps the listing's text, for the log to show what the
// listing said, and its refusal (EntryRefusal).
class ListingEntry {
 public:
  explicit ListingEntry(std::string_view written);
  // An entry named in the launcher's own code ("PDV\rizuviva.exe").
  ListingEntry(const char* written) : ListingEntry(std::string_view(written)) {}
  ListingEntry(const std::string& written) : ListingEntry(std::string_view(written)) {}

  bool Accepted() const { return !refusal_; }
  // "Caminho recusado: ..." for a refused entry; nothing for an accepted one.
  const std::optional<std::string>& Refusal() const { return refusal_; }
  // The one spelling of an accepted entry; the listing's text of a refused one.
  const std::string& Path() const { return path_; }
  operator const std::string&() const { return path_; }
  // The key that two spellings of one file share (CanonicalEntry); empty for a refused entry.
  const std::string& Key() const { return key_; }
  // The folder part with its closing "\" ("SERVER\BD\"; empty at the top) and the file's name.
  std::string Folder() const;
  std::string Name() const;
  // The install root and the entry; the refusal as an error (std::runtime_error) for a refused
  // one, as InstallRootPath.
  std::string Local() const;
  // As a log line shows it (PrintableEntry).
  std::string Shown() const { return PrintableEntry(path_); }

  friend bool operator==(const ListingEntry& a, const ListingEntry& b) {
    return a.path_ == b.path_;
  }

 private:
  std::string path_;
  std::string key_;
  std::optional<std::string> refusal_;
};

// The paths of entries, in order.
std::vector<std::string> EntryPaths(const std::vector<ListingEntry>& entries);

}  // namespace rz
