#pragma once

#include <string>

// Windows paths taken apart as text, the way the launcher compares and joins them.
namespace rz {

// The folder part with its trailing "\" ("C:\Dezodivurov\PDV\" of "C:\Dezodivurov\PDV\x.exe");
// empty for a bare name.
inline std::string FolderOf(const std::string& path) {
  return path.substr(0, path.find_last_of('\\') + 1);
}

// What follows the last "\".
inline std::string FileNameOf(const std::string& path) {
  return path.substr(path.find_last_of('\\') + 1);
}

// The extension as written, with its point: "PDV\A.zip" gives ".zip"; letter case counts.
inline std::string ExtensionOf(const std::string& path) {
  const std::string name = FileNameOf(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The letters a to z turned into capitals; every other character stays as it is.
inline std::string UpperAsciiLetters(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace rz
