#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto.h"

namespace rz {

// The vendor's word on what a folder of the release server holds: every file of the folder with
// its SHA-256 and size, signed with the vendor's release key. The launcher starts a program that
// it fetched only when such a manifest lists it with exactly these bytes.
//
// The file "manifesto.txt" is UTF-8 text without a byte-order mark, every line ended by CR LF
// (the last one too):
//
//   RIZUVIVA-MANIFESTO 1 Estavel
//   <SHA-256, 64 lowercase hex digits> <size in bytes, decimal> <relative path>
//   ...
//
// The first line names the format and the release folder the manifest belongs to, so that one
// folder's manifest cannot stand in for another's. The path is relative to the folder, which for
// the channel folders and "Ruvelina" is relative to the install root as well ("PDV\rizuviva.exe",
// "\" between folders); for "Ferramentas" and "Essenciais" it is the bare file name. The path is
// the rest of the line, blanks included. "manifesto.sig" holds the ECDSA P-256 signature (SHA-256)
// of the exact bytes of "manifesto.txt" as r || s: 128 hex digits, optionally followed by one
// line end.
inline constexpr const char* kManifestFileName = "manifesto.txt";
inline constexpr const char* kManifestSignatureFileName = "manifesto.sig";
inline constexpr std::string_view kManifestFormat = "RIZUVIVA-MANIFESTO 1";
// A manifest of a few hundred thousand files stays far below this; anything larger is not one,
// and is not read into memory whole.
inline constexpr unsigned long long kManifestMaxSize = 16ull << 20;

struct ManifestEntry {
  std::string path;
  platform::Sha256Digest digest{};
  unsigned long long size = 0;
};

class ReleaseManifest {
 public:
  // The manifest that text holds. Anything that is not a manifest in every detail gives nothing
  // and the reason (Portuguese, for the log) in refusal: another first line, a byte-order mark, a
  // digest that is not 64 lowercase hex digits, a size with a sign, leading zeros or beyond 64
  // bits, a path that is not UTF-8, holds a control character or "/", has an empty folder name or
  // would leave its folder (EntryRefusal), a path listed twice (letter case ignored, as Windows
  // does), an empty line, a line not ended by CR LF, bytes after the last line end.
  static std::optional<ReleaseManifest> Parse(std::string_view text, std::string& refusal);

  // The release folder the first line names ("Estavel", "Ferramentas", ...).
  const std::string& Folder() const { return folder_; }

  // The entry of a relative path, letter case ignored; null when the manifest does not list it.
  const ManifestEntry* Find(std::string_view relativePath) const;

  size_t EntryCount() const { return entries_.size(); }

  // Every entry, ordered by its path in capitals.
  std::vector<const ManifestEntry*> Entries() const;

 private:
  std::string folder_;
  std::map<std::string, ManifestEntry> entries_;  // by the path in capitals
};

// Whether a release folder name can stand in the first line: letters, digits, ".", "-", "_",
// and not only dots.
bool IsManifestFolderName(std::string_view name);

// The 64 bytes r || s of a signature file's text; nothing for anything else.
std::optional<std::string> ParseManifestSignature(std::string_view text);

// The 65 bytes of the uncompressed point that the deployment setting ReleasePublicKey gives as
// 130 hex digits (either case, "04" first); nothing for anything else.
std::optional<std::string> ParseReleasePublicKey(std::string_view text);

}  // namespace rz
