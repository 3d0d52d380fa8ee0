#include "core/release_manifest.h"

#include <algorithm>

#include "core/listing_entry.h"
#include "core/number_format.h"
#include "platform/unicode.h"

namespace rz {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of an even number of hex digits; lowercaseOnly refuses "A" to "F".
std::optional<std::string> DecodeHex(std::string_view text, bool lowercaseOnly) {
  // An even length also keeps text[i + 1] inside the text in the loop below.
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    if (lowercaseOnly &&
        ((text[i] >= 'A' && text[i] <= 'F') || (text[i + 1] >= 'A' && text[i + 1] <= 'F'))) {
      return std::nullopt;
    }
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit of a pair weighs sixteen: "4a" gives 4 * 16 + 10 = 74.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// What follows "KEY " on a line of that key.
std::optional<std::string_view> KeyValue(std::string_view line, std::string_view key) {
  if (line.size() <= key.size() + 1 || line.substr(0, key.size()) != key ||
      line[key.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(key.size() + 1);
}

// Why a manifest path is not one the launcher could look up; nothing for a good one.
std::optional<std::string> PathRefusal(std::string_view path) {
  // These byte checks come first, so that a path quoted in a later reason is valid UTF-8 without
  // control characters.
  if (!platform::IsValidUtf8(path)) return std::string("caminho que não é UTF-8");
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return std::string("caractere de controle no caminho");
    if (c == '/') return std::string("\"/\" no caminho");
  }
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('\\', start);
    // For the last component end is npos, and substr cuts the huge count down to what is left.
    // "PDV\\x.exe", a trailing "\" and an empty path each yield an empty component.
    const std::string_view component = path.substr(start, end - start);
    if (component.empty() || component == ".") {
      return "pasta vazia ou \".\" no caminho " + std::string(path);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return EntryRefusal(path);
}

constexpr size_t kDigestDigits = 64;

}  // namespace

std::string DigestText(const platform::Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(kDigestDigits);
  for (const std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string PatchPath(const platform::Sha256Digest& base, std::string_view relativePath) {
  return std::string(kPatchFolder) + "\\" + DigestText(base) + "\\" + std::string(relativePath) +
         std::string(kPatchExtension);
}

std::optional<std::string> PatchedPath(std::string_view patchPath) {
  const size_t prefix = kPatchFolder.size() + 1;
  if (patchPath.size() <= prefix + kDigestDigits + 1 + kPatchExtension.size() ||
      !platform::EqualIgnoringCase(patchPath.substr(0, kPatchFolder.size()), kPatchFolder) ||
      patchPath[kPatchFolder.size()] != '\\' || patchPath[prefix + kDigestDigits] != '\\' ||
      patchPath.substr(patchPath.size() - kPatchExtension.size()) != kPatchExtension) {
    return std::nullopt;
  }
  const std::string_view digits = patchPath.substr(prefix, kDigestDigits);
  if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
  const size_t start = prefix + kDigestDigits + 1;
  return std::string(patchPath.substr(start, patchPath.size() - start - kPatchExtension.size()));
}

std::optional<double> ParseManifestVersion(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digitsOnly = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digitsOnly(whole) || (point != std::string_view::npos && !digitsOnly(fraction)) ||
      whole.size() + fraction.size() > 15) {
    return std::nullopt;
  }
  const auto value = ParseNumber(text, ".");
  if (!value || !(*value > 0)) return std::nullopt;
  return value;
}

bool IsManifestFolderName(std::string_view name) {
  if (name.empty() || name.find_first_not_of('.') == std::string_view::npos) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

std::optional<ReleaseManifest> ReleaseManifest::Parse(std::string_view text, std::string& refusal) {
  refusal.clear();
  const auto refuse = [&refusal](std::string reason, size_t line) {
    refusal = "linha " + std::to_string(line) + ": " + std::move(reason);
    return std::nullopt;
  };
  if (text.size() > kManifestMaxSize) {
    refusal = "manifesto grande demais";
    return std::nullopt;
  }
  ReleaseManifest manifest;
  bool legacy = false;
  size_t lineNumber = 0;
  size_t start = 0;
  while (start < text.size()) {
    ++lineNumber;
    const size_t end = text.find(kLineEnd, start);
    if (end == std::string_view::npos) return refuse("sem CR LF no fim", lineNumber);
    const std::string_view line = text.substr(start, end - start);
    start = end + kLineEnd.size();
    // A lone CR or LF inside a line is no line end of this format.
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      return refuse("fim de linha que não é CR LF", lineNumber);
    }

    if (lineNumber == 1) {
      std::string_view folder;
      for (const std::string_view format : {kManifestFormat, kLegacyManifestFormat}) {
        const std::string prefix = std::string(format) + " ";
        if (line.substr(0, prefix.size()) == prefix) {
          folder = line.substr(prefix.size());
          legacy = format == kLegacyManifestFormat;
          break;
        }
        if (format == kLegacyManifestFormat) {
          return refuse("não é um manifesto (" + std::string(kManifestFormat) + ")", lineNumber);
        }
      }
      if (!IsManifestFolderName(folder)) return refuse("nome de pasta inválido", lineNumber);
      manifest.folder_ = std::string(folder);
      continue;
    }
    if (!legacy && lineNumber == 2) {
      const auto version = KeyValue(line, kManifestVersionKey);
      const auto value = version ? ParseManifestVersion(*version) : std::nullopt;
      if (!value) return refuse("versão ausente ou inválida", lineNumber);
      manifest.versionText_ = std::string(*version);
      manifest.version_ = *value;
      continue;
    }
    if (!legacy && lineNumber == 3) {
      const auto number = KeyValue(line, kManifestNumberKey);
      const auto value = number ? ParseDecimalCount(*number) : std::nullopt;
      if (!value || *value == 0) return refuse("número ausente ou inválido", lineNumber);
      manifest.number_ = *value;
      continue;
    }

    // digest, blank, size, blank, path.
    if (line.size() < kDigestDigits + 1 || line[kDigestDigits] != ' ') {
      return refuse("entrada sem resumo SHA-256", lineNumber);
    }
    const auto digest = DecodeHex(line.substr(0, kDigestDigits), true);
    if (!digest) return refuse("resumo SHA-256 inválido", lineNumber);
    const std::string_view rest = line.substr(kDigestDigits + 1);
    const size_t blank = rest.find(' ');
    if (blank == std::string_view::npos) return refuse("entrada sem caminho", lineNumber);
    const auto size = ParseDecimalCount(rest.substr(0, blank));
    if (!size) return refuse("tamanho inválido", lineNumber);
    const std::string_view path = rest.substr(blank + 1);
    if (auto pathRefusal = PathRefusal(path)) return refuse(*pathRefusal, lineNumber);

    ManifestEntry entry;
    entry.path = std::string(path);
    entry.size = *size;
    std::copy(digest->begin(), digest->end(), entry.digest.begin());
    if (!manifest.entries_.emplace(platform::UpperCaseText(path), std::move(entry)).second) {
      return refuse("caminho repetido " + std::string(path), lineNumber);
    }
  }
  if (lineNumber == 0) {
    refusal = "manifesto vazio";
    return std::nullopt;
  }
  for (const auto& [folded, entry] : manifest.entries_) {
    const auto patched = PatchedPath(entry.path);
    if (patched && (!manifest.Find(*patched) || PatchedPath(*patched))) {
      refusal = "correção de arquivo não listado: " + entry.path;
      return std::nullopt;
    }
  }
  if (!legacy && manifest.number_ == 0) return refuse("manifesto sem versão e número", lineNumber);
  return manifest;
}

const ManifestEntry* ReleaseManifest::Find(std::string_view relativePath) const {
  // Windows compares file names without regard to letter case; so does the lookup here.
  const auto found = entries_.find(platform::UpperCaseText(relativePath));
  // The pointer leads into entries_, so it must not be used after the manifest is gone.
  return found == entries_.end() ? nullptr : &found->second;
}

const ManifestEntry* ReleaseManifest::FindPatch(const platform::Sha256Digest& base,
                                                std::string_view relativePath) const {
  return Find(PatchPath(base, relativePath));
}

std::vector<const ManifestEntry*> ReleaseManifest::Entries() const {
  std::vector<const ManifestEntry*> entries;
  entries.reserve(entries_.size());
  for (const auto& [folded, entry] : entries_) entries.push_back(&entry);
  return entries;
}

std::optional<std::string> ParseManifestSignature(std::string_view text) {
  // CR LF is tried first: taking only the LF would leave a CR behind and fail the length test. One
  // line end is removed at most.
  for (const std::string_view end : {std::string_view("\r\n"), std::string_view("\n")}) {
    if (text.size() >= end.size() && text.substr(text.size() - end.size()) == end) {
      text.remove_suffix(end.size());
      break;
    }
  }
  if (text.size() != 2 * platform::kP256SignatureSize) return std::nullopt;
  return DecodeHex(text, false);
}

std::optional<std::string> ParseReleasePublicKey(std::string_view text) {
  if (text.size() != 2 * platform::kP256PublicKeySize) return std::nullopt;
  auto key = DecodeHex(text, false);
  if (!key || key->front() != '\x04') return std::nullopt;
  return key;
}

}  // namespace rz
