#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rz::desk {

// A release tree or folder that the desk will not sign or publish; what() says why, in one
// line for the vendor (Portuguese).
class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A tree that its check refused, with every problem found (one line each).
class TreeRefused : public Refused {
 public:
  explicit TreeRefused(std::vector<std::string> problems)
      : Refused("árvore recusada: " + std::to_string(problems.size()) + " problema(s)"),
        problems_(std::move(problems)) {}
  const std::vector<std::string>& Problems() const { return problems_; }

 private:
  std::vector<std::string> problems_;
};

// A file of a release folder: its path relative to the folder as manifests and listings write it
// ("PDV\rizuviva.exe") and the file on this machine.
struct FolderFile {
  std::string relativePath;
  std::filesystem::path hostPath;
};

// The folders whose files the launcher fetches by bare name (tools, client libraries): they hold
// files only.
bool IsFlatReleaseFolder(std::string_view name);

// Every file of a release folder, sorted by relative path (byte order of its UTF-8 text), the
// folder's own manifest and signature left out. Refused: a symbolic link or anything but a plain
// file or folder, a subfolder of a flat folder, a name the launcher's entry check refuses, a name
// Windows would store under another name (trailing dot or blank, a "\" or ":"), two names that
// Windows takes for one file.
std::vector<FolderFile> ReleaseFolderFiles(const std::filesystem::path& folder, bool flat);

// A relative path as Windows compares them: letter case ignored, "/" read as "\".
std::string WindowsComparisonKey(std::string_view relativePath);

}  // namespace rz::desk
