#include "core/listing_entry.h"

#include <stdexcept>

#include "core/layout.h"

namespace rz {
namespace {

// Windows drops the dots and blanks at the end of a path component, so "..." and ".. " name the
// parent folder as ".." does.
bool NamesParentFolder(std::string_view component) {
  if (component.find("..") == std::string_view::npos) return false;
  return component.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> EntryRefusal(std::string_view entry) {
  static const std::string kOutside = "Caminho recusado: fora da pasta de instalação (";
  if (entry.empty()) return std::string("Caminho recusado: nome vazio");
  // The system takes a name up to its first NUL: "..\0" would name the parent of the install
  // root, "PDV\x.exe\0.ini" another file than the one the walk looked at.
  if (entry.find('\0') != std::string_view::npos) {
    return std::string("Caminho recusado: caractere nulo no nome");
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
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::string InstallRootPath(std::string_view entry) {
  if (auto refusal = EntryRefusal(entry)) throw std::runtime_error(*refusal);
  return kInstallRoot + std::string(entry);
}

}  // namespace rz
