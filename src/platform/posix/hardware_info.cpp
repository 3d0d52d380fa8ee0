/*
 * Answers WMI-style queries about this machine from Linux sources: small one-value files,
 * os-release, cpuinfo and uname. ReadInstances picks the class by name, builds one map of property
 * readers per instance, then runs the readers asked for and hands each value to the caller's
 * callback. Most readers touch their file only when run, whereas the processor list is parsed up
 * front because the number of instances depends on it. A missing source gives a null value or no
 * instance, while one that exists but cannot be read throws OsError. The source paths are fixed at
 * construction and nothing read is cached between calls.
 */
#include "platform/hardware_info.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "platform/os_error.h"
#include "platform/posix/hardware_sources.h"
#include "platform/posix/host_path.h"
#include "platform/posix/unique_fd.h"

namespace rz::platform {
namespace {

using posix::HardwareSources;
using posix::UniqueFd;

// The whole file; nothing when it does not exist. A file that is there but cannot be read (a
// DMI serial number to anyone but root) is a failure, as a property WMI cannot read is.
std::optional<std::string> ReadIfPresent(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) {
    // ENOTDIR counts as absent too: part of the path is then a plain file, so nothing can exist
    // below it.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw OsError(std::string(std::strerror(errno)) + " (" + path + ")");
  }
  std::string contents;
  char chunk[4096];
  // Reads until end of file instead of asking for the size first, because files under /proc report
  // a size of zero.
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      // A signal arrived before any data was read; nothing is lost, so the read is simply
      // repeated.
      if (errno == EINTR) continue;
      throw OsError(std::string(std::strerror(errno)) + " (" + path + ")");
    }
    if (got == 0) break;
    contents.append(chunk, static_cast<size_t>(got));
  }
  return contents;
}

// A one-line file's text without its line end.
std::optional<std::string> ReadLine(const std::string& path) {
  std::optional<std::string> text = ReadIfPresent(path);
  if (text) {
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  }
  return text;
}

// Only an absent value becomes null. A file that exists but is empty gives an empty text, so
// callers can tell the two apart.
ManagementValue TextOrNull(const std::optional<std::string>& text) {
  return text ? ManagementValue::Text(*text) : ManagementValue::Null();
}

// os-release's shell-like assignments: KEY=value, the value possibly quoted.
std::map<std::string, std::string> ParseOsRelease(const std::string& contents) {
  // A key that occurs twice keeps its last value, as it would in a shell.
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    const std::string line = contents.substr(start, end - start);
    // Without a final newline, end is the size, so start passes it and the loop stops after this
    // last line.
    start = end + 1;
    const size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    std::string value = line.substr(equals + 1);
    // The length check keeps a lone quote character from serving as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      const char quote = value[0];
      std::string unquoted;
      for (size_t i = 1; i + 1 < value.size(); ++i) {
        // Only double quotes give the backslash a meaning: "a\"b" becomes a"b, while the same text
        // in single quotes keeps its backslash. The bound keeps the index off the closing quote,
        // so a backslash right before it is kept as text.
        if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
        unquoted.push_back(value[i]);
      }
      value = unquoted;
    }
    fields[line.substr(0, equals)] = value;
  }
  return fields;
}

struct KernelNames {
  std::string release;
  std::string version;
  std::string machine;
};

KernelNames Uname() {
  utsname names{};
  if (::uname(&names) != 0) throw OsError(std::string(std::strerror(errno)) + " (uname)");
  return {names.release, names.version, names.machine};
}

// Each property is read when it is asked for, as WMI reads it: a file that cannot be read fails
// only the property that needs it.
using Instance = std::map<std::string, std::function<ManagementValue()>>;

class HostHardware final : public HardwareInfo {
 public:
  explicit HostHardware(HardwareSources sources) : sources_(std::move(sources)) {}

  // Values reach take as one flat sequence, instance by instance and in the order of properties
  // within each: two processors and three properties make six calls. The caller must group them by
  // the length of its own list. An unknown property throws when its turn comes, after earlier
  // values have been delivered, and with no instances take is not called at all.
  void ReadInstances(const std::string& className, const std::vector<std::string>& properties,
                     const std::function<void(const ManagementValue&)>& take) override {
    std::vector<Instance> instances;
    if (className == "Win32_BaseBoard") {
      instances = {BaseBoard()};
    } else if (className == "Win32_BIOS") {
      instances = {Bios()};
    } else if (className == "Win32_OperatingSystem") {
      instances = {OperatingSystem()};
    } else if (className == "Win32_Processor") {
      instances = Processors();
    } else {
      throw OsError("Invalid class (" + className + ")");
    }
    for (const Instance& instance : instances) {
      for (const std::string& property : properties) {
        const auto found = instance.find(property);
        if (found == instance.end())
          throw OsError("Not found (" + className + "." + property + ")");
        take(found->second());
      }
    }
  }

  std::optional<std::uint32_t> VolumeSerialNumber(const std::string& rootPath) override {
    struct statvfs info {};
    try {
      // HostPath throws for a drive that is not mapped or a network path; that ends as "no serial
      // number", just like a failed statvfs.
      if (::statvfs(posix::HostPath(rootPath).c_str(), &info) != 0) return std::nullopt;
    } catch (const OsError&) {
      return std::nullopt;
    }
    // The file system's id, which the kernel derives from the volume's UUID where it has one.
    return static_cast<std::uint32_t>(info.f_fsid);
  }

 private:
  // The full path is built now and stored in the closure, so name need not outlive this call; the
  // file is opened only when the closure runs.
  std::function<ManagementValue()> Dmi(const char* name) const {
    return [path = sources_.dmiFolder + "/" + name] { return TextOrNull(ReadLine(path)); };
  }

  static std::function<ManagementValue()> Null() {
    return [] { return ManagementValue::Null(); };
  }

  Instance BaseBoard() const {
    return {{"SerialNumber", Dmi("board_serial")},
            {"Manufacturer", Dmi("board_vendor")},
            {"Product", Dmi("board_name")},
            {"Version", Dmi("board_version")},
            {"Model", Null()}};
  }

  // WMI's BIOSVersion is a list of version strings; the kernel knows one.
  Instance Bios() const {
    const std::string versionPath = sources_.dmiFolder + "/bios_version";
    return {{"BIOSVersion",
             [versionPath] {
               const std::optional<std::string> version = ReadLine(versionPath);
               // Wrapped in an array of one even for a single string, so the property keeps the
               // list type that its readers expect.
               return version ? ManagementValue::Array({ManagementValue::Text(*version)})
                              : ManagementValue::Null();
             }},
            {"BuildNumber", Null()},
            {"Description", Dmi("bios_version")},
            {"Manufacturer", Dmi("bios_vendor")},
            {"Name", Dmi("bios_version")},
            {"ReleaseDate", Dmi("bios_date")},
            {"SerialNumber", Dmi("product_serial")},
            {"Version", Dmi("bios_release")}};
  }

  std::map<std::string, std::string> OsRelease() const {
    for (const std::string& path : sources_.osReleaseFiles) {
      // The first file that exists settles it, even if it lacks the wanted key; the next is not
      // consulted to fill gaps. One that exists but is unreadable throws instead of falling
      // through.
      if (const std::optional<std::string> contents = ReadIfPresent(path)) {
        return ParseOsRelease(*contents);
      }
    }
    return {};
  }

  // The closure keeps this and the bare key pointer, so it must not outlive the object and key
  // must be a string literal or live as long. Each run parses the file again.
  std::function<ManagementValue()> OsReleaseField(const char* key) const {
    return [this, key] {
      const std::map<std::string, std::string> release = OsRelease();
      const auto found = release.find(key);
      return found == release.end() ? ManagementValue::Null()
                                    : ManagementValue::Text(found->second);
    };
  }

  Instance OperatingSystem() const {
    return {
        {"BuildNumber", [] { return ManagementValue::Text(Uname().release); }},
        {"BuildType", [] { return ManagementValue::Text(Uname().version); }},
        {"Manufacturer", OsReleaseField("VENDOR_NAME")},
        {"Name", OsReleaseField("PRETTY_NAME")},
        {"SerialNumber", [path = sources_.machineIdFile] { return TextOrNull(ReadLine(path)); }},
        {"Version", OsReleaseField("VERSION_ID")}};
  }

  // One instance per physical package, as Windows counts processors: the first logical
  // processor of each.
  std::vector<Instance> Processors() const {
    const std::optional<std::string> contents = ReadIfPresent(sources_.cpuInfoFile);
    if (!contents) return {};
    // Starts with one empty block so that back() is valid from the first line on.
    std::vector<std::map<std::string, std::string>> blocks(1);
    size_t start = 0;
    while (start < contents->size()) {
      size_t end = contents->find('\n', start);
      if (end == std::string::npos) end = contents->size();
      const std::string line = contents->substr(start, end - start);
      start = end + 1;
      const size_t colon = line.find(':');
      if (colon == std::string::npos) {
        // A line without a colon, normally the blank one between processors, closes the block. The
        // check stops several in a row from piling up empty blocks.
        if (!blocks.back().empty()) blocks.emplace_back();
        continue;
      }
      std::string key = line.substr(0, colon);
      while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
      std::string value = line.substr(colon + 1);
      if (!value.empty() && value.front() == ' ') value.erase(0, 1);
      // emplace keeps the first value if a key repeats within a block.
      blocks.back().emplace(key, value);
    }
    const std::string machine = Uname().machine;
    std::vector<Instance> instances;
    std::vector<std::string> packagesSeen;
    for (const auto& block : blocks) {
      if (block.empty()) continue;
      const auto get = [&block](const char* key) -> std::optional<std::string> {
        const auto found = block.find(key);
        if (found == block.end()) return std::nullopt;
        return found->second;
      };
      // Blocks that name no package all count as package 0, so a cpuinfo without that key gives a
      // single instance however many logical processors it lists.
      const std::string package = get("physical id").value_or("0");
      if (std::find(packagesSeen.begin(), packagesSeen.end(), package) != packagesSeen.end()) {
        continue;
      }
      packagesSeen.push_back(package);
      const auto family = get("cpu family");
      const auto model = get("model");
      const auto stepping = get("stepping");
      ManagementValue description = ManagementValue::Null();
      // All three numbers or none: with machine x86_64, family 6, model 158 and stepping 10 the
      // text is "x86_64 Family 6 Model 158 Stepping 10", and if one is missing the description is
      // null, not a partial text.
      if (family && model && stepping) {
        description = ManagementValue::Text(machine + " Family " + *family + " Model " + *model +
                                            " Stepping " + *stepping);
      }
      // Wraps a value already computed as a reader, so these instances have the same shape as the
      // lazy ones. The copy matters, as the parsed blocks are gone when the readers run.
      const auto constant = [](ManagementValue value) { return [value] { return value; }; };
      instances.push_back({{"Description", constant(description)},
                           {"Manufacturer", constant(TextOrNull(get("vendor_id")))},
                           {"Name", constant(TextOrNull(get("model name")))},
                           {"ProcessorId", Null()},
                           {"UniqueId", Null()}});
    }
    return instances;
  }

  HardwareSources sources_;
};

}  // namespace

namespace posix {

std::unique_ptr<HardwareInfo> HostHardwareInfo(HardwareSources sources) {
  return std::make_unique<HostHardware>(std::move(sources));
}

}  // namespace posix

// The empty braces select the default paths declared in HardwareSources.
std::unique_ptr<HardwareInfo> SystemHardwareInfo() { return posix::HostHardwareInfo({}); }

}  // namespace rz::platform
