#include "core/listing_entry.h"

#include <algorithm>
#include <stdexcept>

#include "core/layout.h"
#include "platform/unicode.h"

namespace rz {
namespace {

// Windows drops the dots and blanks at the end of a path component, so "..." and ".. " name the
// parent folder as ".." does.
bool NamesParentFolder(std::string_view component) {
  if (component.find("..") == std::string_view::npos) return false;
  return component.find_first_not_of(". ") == std::string_view::npos;
}

// Windows opens a device, not a file, for a reserved device name in any letter case, whatever
// follows its first dot and with blanks before it: "COM1.rzpart" is the serial port where a pin
// pad or a cash drawer hangs, "nul.txt" the bit bucket. COM and LPT take the digits 0 to 9 and
// the superscripts 1, 2 and 3.
bool NamesDevice(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = platform::UpperCaseText(base);
  for (const std::string_view device :
       {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
    if (upper == device) return true;
  }
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
    return false;
  }
  const std::string_view number = std::string_view(upper).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Why a folder or file name has no single name as Windows sees it; nothing when it has one.
std::optional<std::string> ComponentRefusal(std::string_view component) {
  if (component.empty()) return std::string("nome de pasta vazio");
  if (component == ".") return std::string("pasta \".\" no caminho");
  if (component.back() == '.' || component.back() == ' ') {
    return std::string("nome terminado em ponto ou espaço");
  }
  if (NamesDevice(component)) return std::string("nome de dispositivo do Windows");
  // An 8.3 alias: up to six characters, "~", digits, and an extension of up to three.
  const size_t tilde = component.find('~');
  if (tilde != std::string_view::npos && tilde >= 1 && tilde <= 6) {
    const size_t dot = component.find('.', tilde);
    const std::string_view digits =
        component.substr(tilde + 1, dot == std::string_view::npos ? dot : dot - tilde - 1);
    const bool shortExtension = dot == std::string_view::npos || component.size() - dot - 1 <= 3;
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
        shortExtension && component.substr(0, tilde).find('.') == std::string_view::npos) {
      return std::string("nome curto do Windows");
    }
  }
  return std::nullopt;
}

// The characters that Windows refuses in a name.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// U+FFFD in UTF-8.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Longer than any path Windows opens without its long-path prefix.
constexpr size_t kShownEntryMaxBytes = 300;

// The length of the UTF-8 sequence that a lead byte announces; 1 for a byte that starts none.
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string PrintableEntry(std::string_view entry) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  size_t i = 0;
  while (i < entry.size() && shown.size() < kShownEntryMaxBytes) {
    const auto lead = static_cast<unsigned char>(entry[i]);
    const size_t length = SequenceLength(lead);
    if (lead >= 0x80 && platform::IsValidUtf8(entry.substr(i, length))) {
      shown += entry.substr(i, length);
      i += length;
    } else if (lead >= 0x7F || IsControl(entry[i])) {
      shown += {'<', kHex[lead >> 4], kHex[lead & 0xF], '>'};
      ++i;
    } else {
      shown += entry[i++];
    }
  }
  if (i < entry.size()) shown += "...";
  return shown;
}

std::optional<std::string> EntryRefusal(std::string_view entry) {
  static const std::string kOutside = "Caminho recusado: fora da pasta de instalação (";
  if (entry.empty()) return std::string("Caminho recusado: nome vazio");
  // The system takes a name up to its first NUL: "..\0" would name the parent of the install
  // root, "PDV\x.exe\0.ini" another file than the one the walk looked at.
  if (entry.find('\0') != std::string_view::npos) {
    return std::string("Caminho recusado: caractere nulo no nome");
  }
  if (std::any_of(entry.begin(), entry.end(), IsControl)) {
    return std::string("Caminho recusado: caractere de controle no nome");
  }
  if (!platform::IsValidUtf8(entry) ||
      entry.find(kReplacementCharacter) != std::string_view::npos) {
    return std::string("Caminho recusado: caracteres inválidos no nome");
  }
  if (entry.find(':') != std::string_view::npos || entry.front() == '\\' || entry.front() == '/') {
    return kOutside + std::string(entry) + ")";
  }
  size_t start = 0;
  for (;;) {
    const size_t end = entry.find_first_of("\\/", start);
    const std::string_view component =
        entry.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (NamesParentFolder(component)) return kOutside + std::string(entry) + ")";
    if (auto refusal = ComponentRefusal(component)) {
      return "Caminho recusado: " + *refusal + " (" + std::string(entry) + ")";
    }
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::string CanonicalEntry(std::string_view entry) {
  std::string slashes(entry);
  for (char& c : slashes) {
    if (c == '/') c = '\\';
  }
  // Letters as Windows folds them; bytes that are no UTF-8 (in no accepted entry) only in ASCII.
  if (!platform::IsValidUtf8(slashes)) {
    for (char& c : slashes) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return slashes;
  }
  return platform::UpperCaseText(slashes);
}

bool SameEntry(std::string_view a, std::string_view b) {
  return CanonicalEntry(a) == CanonicalEntry(b);
}

std::string InstallRootPath(std::string_view entry) {
  if (auto refusal = EntryRefusal(entry)) throw std::runtime_error(*refusal);
  return kInstallRoot + std::string(entry);
}

ListingEntry::ListingEntry(std::string_view written)
    : path_(written), refusal_(EntryRefusal(written)) {
  if (refusal_) return;
  std::replace(path_.begin(), path_.end(), '/', '\\');
  key_ = CanonicalEntry(path_);
}

std::string ListingEntry::Folder() const { return path_.substr(0, path_.find_last_of('\\') + 1); }

std::string ListingEntry::Name() const { return path_.substr(path_.find_last_of('\\') + 1); }

std::string ListingEntry::Local() const {
  if (refusal_) throw std::runtime_error(*refusal_);
  return kInstallRoot + path_;
}

std::vector<std::string> EntryPaths(const std::vector<ListingEntry>& entries) {
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const ListingEntry& entry : entries) paths.push_back(entry.Path());
  return paths;
}

}  // namespace rz
