#include "platform/posix/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/unicode.h"

namespace rz::platform::posix {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      parts.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  parts.push_back(current);
  return parts;
}

// Windows folds "." and ".." by text before the file system sees the path; ".." never climbs
// above the drive's root.
std::vector<std::string> FoldComponents(const std::vector<std::string>& parts) {
  std::vector<std::string> folded;
  for (const std::string& part : parts) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!folded.empty()) folded.pop_back();
      continue;
    }
    folded.push_back(part);
  }
  return folded;
}

// The entry of folder whose name is component without regard to case: the exact spelling
// first, otherwise the first match in name order, otherwise component itself.
std::string MatchComponent(const std::string& folder, const std::string& component) {
  struct stat info {};
  const std::string exact = folder + "/" + component;
  if (lstat(exact.c_str(), &info) == 0) return component;
  DirHandle dir(opendir(folder.empty() ? "/" : folder.c_str()));
  if (!dir) return component;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != ".." && EqualIgnoringCase(name, component)) matches.push_back(name);
  }
  if (matches.empty()) return component;
  return *std::min_element(matches.begin(), matches.end());
}

std::string ResolveUnder(std::string base, const std::vector<std::string>& components) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  for (const std::string& component : components) {
    const std::string name = MatchComponent(base, component);
    base.push_back('/');
    base += name;
  }
  return base.empty() ? "/" : base;
}

std::string CurrentDirectory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string("/");
}

std::string HomeFolder() {
  const auto home = EnvironmentValue("HOME");
  return home && !home->empty() ? *home : std::string("/root");
}

}  // namespace

std::string DriveCHostFolder() {
  const auto configured = EnvironmentValue("RIZUVIVA_DRIVE_C");
  std::string folder =
      configured && !configured->empty() ? *configured : HomeFolder() + "/.rizuviva/drive_c";
  if (folder.front() != '/') folder = CurrentDirectory() + "/" + folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string HostPath(const std::string& windowsPath) {
  const std::vector<std::string> parts = SplitComponents(windowsPath);
  const bool hasDrive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(windowsPath[0]));
  if (hasDrive) {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(windowsPath[0])));
    std::vector<std::string> rest(parts.begin() + 1, parts.end());
    // "C:name" (no separator after the colon) still means the drive's root here.
    const std::string first = parts.front().substr(2);
    if (!first.empty()) rest.insert(rest.begin(), first);
    if (drive == 'C') return ResolveUnder(DriveCHostFolder(), FoldComponents(rest));
    if (drive == 'Z') return ResolveUnder("/", FoldComponents(rest));
    throw OsError("The drive " + std::string(1, drive) + ": is not mapped on this machine.");
  }
  if (windowsPath.rfind("\\\\", 0) == 0 || windowsPath.rfind("//", 0) == 0) {
    throw OsError("Network paths are not supported on this machine: " + windowsPath);
  }
  if (!windowsPath.empty() && (windowsPath[0] == '\\' || windowsPath[0] == '/')) {
    return ResolveUnder(DriveCHostFolder(), FoldComponents(parts));
  }
  const std::string cwd = CurrentDirectory();
  std::vector<std::string> joined = SplitComponents(cwd);
  joined.insert(joined.end(), parts.begin(), parts.end());
  return ResolveUnder("/", FoldComponents(joined));
}

std::string WindowsPathOf(const std::string& hostPath) {
  const std::string driveC = DriveCHostFolder();
  std::string rest;
  std::string drive;
  if (hostPath == driveC || hostPath.rfind(driveC + "/", 0) == 0) {
    drive = "C:";
    rest = hostPath.substr(driveC.size());
  } else {
    drive = "Z:";
    rest = hostPath;
  }
  std::replace(rest.begin(), rest.end(), '/', '\\');
  if (rest.empty() || rest[0] != '\\') rest.insert(rest.begin(), '\\');
  return drive + rest;
}

}  // namespace rz::platform::posix
