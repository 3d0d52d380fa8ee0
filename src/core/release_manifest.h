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
//   RIZUVIVA-MANIFESTO 2 Estavel
//   VERSAO 2.5
//   NUMERO 1798848000
//   <SHA-256, 64 lowercase hex digits> <size in bytes, decimal> <relative path>
//   ...
//
// The first line names the format and the release folder the manifest belongs to, so that one
// folder's manifest cannot stand in for another's. The second binds it to the release it was
// signed for: the version as the release desk publishes it (decimal digits, "." before the
// fraction), so that a channel's manifest of another version is not taken for the version the
// gate admitted. The third is a number that grows with every signing of the folder, so that the
// launcher, which keeps the highest it has accepted for each folder, refuses an older manifest
// sent again (a rollback). The format 1 of earlier releases has only the first line ("RIZUVIVA-
// MANIFESTO 1 Estavel") and neither binding; the launcher accepts it only for a folder of which
// it never accepted a format 2 manifest.
//
// The path is relative to the folder, which for
// the channel folders and "Ruvelina" is relative to the install root as well ("PDV\rizuviva.exe",
// "\" between folders); for "Ferramentas" and "Essenciais" it is the bare file name. The path is
// the rest of the line, blanks included. "manifesto.sig" holds the ECDSA P-256 signature (SHA-256)
// of the exact bytes of "manifesto.txt" as r || s: 128 hex digits, optionally followed by one
// line end.
//
// A patch of a file is a file of the folder like any other, listed with its own SHA-256 and size,
// under a path that says what it patches: "Correcoes\" + the SHA-256 of the base it applies to
// (64 lowercase hex digits) + "\" + the patched file's path + ".zst". It holds one zstd frame
// made with the base as reference prefix (platform/binary_patch.h); what it makes is the file's
// own entry, the only word on the bytes that take the file's place. A launcher of an earlier
// release reads such a line as a file it never asks for.
inline constexpr const char* kManifestFileName = "manifesto.txt";
inline constexpr const char* kManifestSignatureFileName = "manifesto.sig";
inline constexpr std::string_view kManifestFormat = "RIZUVIVA-MANIFESTO 2";
inline constexpr std::string_view kLegacyManifestFormat = "RIZUVIVA-MANIFESTO 1";
inline constexpr std::string_view kManifestVersionKey = "VERSAO";
inline constexpr std::string_view kManifestNumberKey = "NUMERO";
inline constexpr std::string_view kPatchFolder = "Correcoes";
inline constexpr std::string_view kPatchExtension = ".zst";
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
  // does), a patch of a file that the manifest does not list (or of a patch), an empty line, a line
  // not ended by CR LF, bytes after the last line end; in format 2, a second line that is not
  // "VERSAO " and a version (ParseManifestVersion), a third that is not "NUMERO " and a number from
  // 1 written as sizes are.
  static std::optional<ReleaseManifest> Parse(std::string_view text, std::string& refusal);

  // The release folder the first line names ("Estavel", "Ferramentas", ...).
  const std::string& Folder() const { return folder_; }

  // Whether it is of the earlier format 1, which binds no version and no number.
  bool IsLegacy() const { return number_ == 0; }

  // The version it was signed for as written ("2.5") and as a number; empty and 0 in format 1.
  const std::string& VersionText() const { return versionText_; }
  double Version() const { return version_; }

  // The signing's number, at least 1; 0 in format 1.
  unsigned long long Number() const { return number_; }

  // The entry of a relative path, letter case ignored; null when the manifest does not list it.
  const ManifestEntry* Find(std::string_view relativePath) const;

  size_t EntryCount() const { return entries_.size(); }

  // Every entry, ordered by its path in capitals.
  std::vector<const ManifestEntry*> Entries() const;

  // The patch listed for relativePath from the base with that SHA-256; null when none.
  const ManifestEntry* FindPatch(const platform::Sha256Digest& base,
                                 std::string_view relativePath) const;

 private:
  std::string folder_;
  std::string versionText_;
  double version_ = 0;
  unsigned long long number_ = 0;
  std::map<std::string, ManifestEntry> entries_;  // by the path in capitals
};

// A SHA-256 as a manifest writes it: 64 lowercase hex digits.
std::string DigestText(const platform::Sha256Digest& digest);

// Where a manifest lists the patch of relativePath from base: "Correcoes\<base>\<path>.zst".
std::string PatchPath(const platform::Sha256Digest& base, std::string_view relativePath);

// The path of the file that a patch's path patches ("PDV\rizuviva.exe"); nothing for a path that
// is not a patch's.
std::optional<std::string> PatchedPath(std::string_view patchPath);

// Whether text is a version as a manifest writes it: digits, optionally "." and digits, greater
// than zero, at most 15 significant digits; its value then.
std::optional<double> ParseManifestVersion(std::string_view text);

// Whether a release folder name can stand in the first line: letters, digits, ".", "-", "_",
// and not only dots.
bool IsManifestFolderName(std::string_view name);

// The 64 bytes r || s of a signature file's text; nothing for anything else.
std::optional<std::string> ParseManifestSignature(std::string_view text);

// The 65 bytes of the uncompressed point that the deployment setting ReleasePublicKey gives as
// 130 hex digits (either case, "04" first); nothing for anything else.
std::optional<std::string> ParseReleasePublicKey(std::string_view text);

}  // namespace rz
