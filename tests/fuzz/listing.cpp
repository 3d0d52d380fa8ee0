// The listing reader of the update walk: the bytes of a listing file (a byte-order mark or the
// ANSI code page, CR LF, LF or CR), then what the walk does with each entry before it touches a
// file: the check that keeps it under the install root, the local path, the release URL.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "fuzz_check.h"
#include "update/archive_extraction.h"
#include "update/listing_walk.h"
#include "update/url_encoding.h"

namespace rz::fuzz {
namespace {

void CheckEntry(const ListingEntry& read) {
  const std::string& entry = read.Path();
  Expect(read.Refusal() == EntryRefusal(entry), "an entry's refusal is its spelling's");
  if (read.Accepted()) {
    Expect(read.Key() == CanonicalEntry(entry), "an accepted entry's key is its spelling's");
    Expect(read.Folder() + read.Name() == entry, "folder and name make the entry");
  }
  Expect(entry.find_first_of("\r\n") == std::string::npos, "an entry holds no line end");
  const auto refusal = EntryRefusal(entry);
  try {
    const std::string local = InstallRootPath(entry);
    Expect(!refusal, "InstallRootPath takes only what EntryRefusal accepts");
    Expect(entry.find('/') == std::string::npos, "an accepted entry has one spelling, with \\");
    Expect(local == kInstallRoot + entry,
           "an entry's local path is the install root and the entry");
    // The system takes a path up to its first NUL character: what it is handed must stay under
    // the install root as well.
    Expect(!EntryRefusal(entry.substr(0, entry.find('\0'))),
           "the path that the system sees passes the check that the entry passed");
    (void)ExtensionOf(local);
    (void)FolderOf(local);
    (void)IsDatabaseArchive(local);
  } catch (const std::runtime_error& error) {
    Expect(refusal && *refusal == error.what(), "InstallRootPath refuses as EntryRefusal says");
  }
  const std::string url = EncodeUrl(ReleaseUrl("http://release.example", "Estavel/", entry));
  Expect(url.rfind("http://release.example/Estavel/", 0) == 0, "the URL keeps its base");
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const rz::ListingEntry& entry : rz::ListingEntries(bytes)) rz::fuzz::CheckEntry(entry);
  return 0;
}
