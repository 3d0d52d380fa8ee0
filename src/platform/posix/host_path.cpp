#include "platform/posix/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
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

// The names in one folder as last listed, by their folded name (each set in name order), with
// the folder's identity and times then.
struct FolderListing {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};
  std::unordered_map<std::string, std::set<std::string>> names;

  void Add(const std::string& name) { names[UpperCaseText(name)].insert(name); }
  void Remove(const std::string& name) {
    const auto kept = names.find(UpperCaseText(name));
    if (kept == names.end()) return;
    kept->second.erase(name);
    if (kept->second.empty()) names.erase(kept);
  }
};

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Unchanged(const FolderListing& listing, const struct stat& info) {
  return listing.device == info.st_dev && listing.inode == info.st_ino &&
         SameTime(listing.modified, info.st_mtim) && SameTime(listing.changed, info.st_ctim);
}

void Stamp(FolderListing& listing, const struct stat& info) {
  listing.device = info.st_dev;
  listing.inode = info.st_ino;
  listing.modified = info.st_mtim;
  listing.changed = info.st_ctim;
}

// The kept listings; a bounded number, dropped all at once when full.
class FolderListings {
 public:
  // The first name in name order of folder that is component without regard to case, from the
  // kept listing while the folder is unchanged; nothing when there is none.
  // known is the folder's stat when the caller has just taken it (and it is no link).
  std::optional<std::string> Match(const std::string& folder, const std::string& component,
                                   const struct stat* known = nullptr) {
    const std::string path = folder.empty() ? "/" : folder;
    struct stat info {};
    if (known) {
      info = *known;
    } else if (stat(path.c_str(), &info) != 0) {
      return std::nullopt;
    }
    const std::string folded = UpperCaseText(component);
    const auto first = [&folded](const FolderListing& listing) -> std::optional<std::string> {
      const auto kept = listing.names.find(folded);
      if (kept == listing.names.end()) return std::nullopt;
      return *kept->second.begin();
    };
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const auto kept = listings_.find(path);
      if (kept != listings_.end() && Unchanged(kept->second, info)) return first(kept->second);
    }
    FolderListing listing;
    Stamp(listing, info);
    DirHandle dir(opendir(path.c_str()));
    if (!dir) return std::nullopt;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") listing.Add(name);
    }
    std::optional<std::string> match = first(listing);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (listings_.size() >= kMaxFolders) listings_.clear();
    listings_[path] = std::move(listing);
    return match;
  }

  // The process's own change to a folder it has listed: the name goes in or out, and the
  // folder's new times are the listing's.
  void Note(const std::string& hostPath, bool added) {
    const size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return;
    const std::string folder = slash == 0 ? "/" : hostPath.substr(0, slash);
    const std::string name = hostPath.substr(slash + 1);
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto kept = listings_.find(folder);
    if (kept == listings_.end()) return;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
      listings_.erase(kept);
      return;
    }
    if (added) {
      kept->second.Add(name);
    } else {
      kept->second.Remove(name);
    }
    Stamp(kept->second, info);
  }

 private:
  static constexpr size_t kMaxFolders = 256;
  std::mutex mutex_;
  std::unordered_map<std::string, FolderListing> listings_;
};

FolderListings& Listings() {
  static FolderListings listings;
  return listings;
}

// The entry of folder whose name is component without regard to case: the exact spelling
// first, otherwise the first match in name order; nothing when the folder holds none.
std::optional<std::string> MatchComponent(const std::string& folder, const std::string& component) {
  struct stat info {};
  const std::string exact = folder + "/" + component;
  if (lstat(exact.c_str(), &info) == 0) return component;
  return Listings().Match(folder, component);
}

// What a resolution learnt on its way about the entry it resolved.
struct Resolution {
  std::optional<struct stat> whole;  // its lstat, when it exists as spelled
  bool absent = false;               // nothing by its name is there
};

std::string ResolveUnder(std::string base, const std::vector<std::string>& components,
                         Resolution* learnt = nullptr) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  if (base == "/") base.clear();
  // The longest leading part that exists as spelled resolves to itself (every component's exact
  // spelling is there); usually that is the whole path, or its folder for a file still to come.
  struct stat info {};
  if (!components.empty()) {
    std::string whole = base;
    for (const std::string& component : components) {
      whole.push_back('/');
      whole += component;
    }
    if (lstat(whole.c_str(), &info) == 0) {
      if (learnt) learnt->whole = info;
      return whole;
    }
  }
  std::vector<std::string> prefixes{base};
  for (const std::string& component : components)
    prefixes.push_back(prefixes.back() + "/" + component);
  size_t resolved = 0;
  bool resolvedStat = false;  // info holds the lstat of the resolved part
  for (size_t count = components.empty() ? 0 : components.size() - 1; count > 0; --count) {
    if (lstat(prefixes[count].c_str(), &info) == 0) {
      resolved = count;
      resolvedStat = true;
      if (learnt && count == components.size()) learnt->whole = info;
      break;
    }
  }
  base = prefixes[resolved];
  bool missing = false;
  for (size_t i = resolved; i < components.size(); ++i) {
    // Under a folder that is not there, nothing is: the rest keeps the spelling given. The first
    // component after the resolved part is known not to be there as spelled.
    std::optional<std::string> name;
    if (!missing) {
      // The resolved folder's lstat is its stat unless it is a link.
      const bool known = i == resolved && resolvedStat && !S_ISLNK(info.st_mode);
      name = i == resolved ? Listings().Match(base, components[i], known ? &info : nullptr)
                           : MatchComponent(base, components[i]);
    }
    missing = !name;
    base.push_back('/');
    base += name.value_or(components[i]);
  }
  if (learnt) learnt->absent = missing;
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

namespace {

std::string Resolve(const std::string& windowsPath, Resolution* learnt) {
  const std::vector<std::string> parts = SplitComponents(windowsPath);
  const bool hasDrive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                        std::isalpha(static_cast<unsigned char>(windowsPath[0]));
  if (hasDrive) {
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(windowsPath[0])));
    std::vector<std::string> rest(parts.begin() + 1, parts.end());
    // "C:name" (no separator after the colon) still means the drive's root here.
    const std::string first = parts.front().substr(2);
    if (!first.empty()) rest.insert(rest.begin(), first);
    if (drive == 'C') return ResolveUnder(DriveCHostFolder(), FoldComponents(rest), learnt);
    if (drive == 'Z') return ResolveUnder("/", FoldComponents(rest), learnt);
    throw OsError("The drive " + std::string(1, drive) + ": is not mapped on this machine.");
  }
  if (windowsPath.rfind("\\\\", 0) == 0 || windowsPath.rfind("//", 0) == 0) {
    throw OsError("Network paths are not supported on this machine: " + windowsPath);
  }
  if (!windowsPath.empty() && (windowsPath[0] == '\\' || windowsPath[0] == '/')) {
    return ResolveUnder(DriveCHostFolder(), FoldComponents(parts), learnt);
  }
  const std::string cwd = CurrentDirectory();
  std::vector<std::string> joined = SplitComponents(cwd);
  joined.insert(joined.end(), parts.begin(), parts.end());
  return ResolveUnder("/", FoldComponents(joined), learnt);
}

}  // namespace

std::string HostPath(const std::string& windowsPath) { return Resolve(windowsPath, nullptr); }

std::string HostPathWithLstat(const std::string& windowsPath, std::optional<struct stat>& there) {
  Resolution learnt;
  std::string host = Resolve(windowsPath, &learnt);
  there = learnt.whole;
  return host;
}

bool StatOfPath(const std::string& windowsPath, struct stat& info) {
  Resolution learnt;
  const std::string host = Resolve(windowsPath, &learnt);
  // The resolution's own lookups answer unless the entry is a link, which stat follows.
  if (learnt.absent) {
    errno = ENOENT;
    return false;
  }
  if (learnt.whole && !S_ISLNK(learnt.whole->st_mode)) {
    info = *learnt.whole;
    return true;
  }
  return stat(host.c_str(), &info) == 0;
}

std::optional<std::string> SpelledHostPath(const std::string& windowsPath) {
  if (windowsPath.size() < 3 || std::toupper(static_cast<unsigned char>(windowsPath[0])) != 'C' ||
      windowsPath[1] != ':' || (windowsPath[2] != '\\' && windowsPath[2] != '/')) {
    return std::nullopt;
  }
  std::string host = DriveCHostFolder();
  size_t end = windowsPath.size();
  while (end > 3 && (windowsPath[end - 1] == '\\' || windowsPath[end - 1] == '/')) --end;
  for (size_t next = 3; next < end;) {
    size_t stop = next;
    while (stop < end && windowsPath[stop] != '\\' && windowsPath[stop] != '/') ++stop;
    const std::string_view component(windowsPath.data() + next, stop - next);
    if (component.empty() || component == "." || component == "..") return std::nullopt;
    host.push_back('/');
    host.append(component);
    next = stop + 1;
  }
  return host;
}

namespace {

// The entry of folder that the kept listing matches to component, with its lstat.
std::optional<std::string> MatchedChild(const std::string& folder, const std::string& component,
                                        const struct stat* folderInfo, struct stat& info) {
  const auto name = Listings().Match(folder, component, folderInfo);
  if (!name) return std::nullopt;
  const std::string child = folder + "/" + *name;
  if (lstat(child.c_str(), &info) != 0) return std::nullopt;
  return child;
}

}  // namespace

std::optional<std::string> HostChild(const std::string& hostFolder, const std::string& component,
                                     struct stat& info) {
  const std::string folder = hostFolder == "/" ? "" : hostFolder;
  const std::string exact = folder + "/" + component;
  if (lstat(exact.c_str(), &info) == 0) return exact;
  return MatchedChild(folder, component, nullptr, info);
}

std::optional<std::string> HostChildNotAsSpelled(const std::string& hostFolder,
                                                 const struct stat& folderInfo,
                                                 const std::string& component, struct stat& info) {
  return MatchedChild(hostFolder == "/" ? "" : hostFolder, component, &folderInfo, info);
}

void NoteEntryAdded(const std::string& hostPath) { Listings().Note(hostPath, true); }
void NoteEntryRemoved(const std::string& hostPath) { Listings().Note(hostPath, false); }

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
