/*
 * Emulates the HKEY_LOCAL_MACHINE part of the Windows registry on top of a single host file. Each
 * operation opens and locks that file, parses the text into a list of keys with their values, and
 * looks entries up without regard to case; changes format the whole list and write it back before
 * the lock goes. A MachineRegistryKey holds no open file and no cached values, just its normalized
 * path, so it sees changes made elsewhere and can outlive the key it names. Paths must pass
 * through NormalKeyPath before they are compared, because the comparisons ignore case but not
 * stray separators.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/os_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/unique_fd.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

// The machine's keys live in one text file in the form of a REGEDIT4 export, one section per
// existing key:
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Run]
//   "Rizuviva Launcher"="C:\\Dezodivurov\\Rizuviva_launcher.exe"
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Policies\System]
//   "EnableLUA"=dword:00000001
//
// Every change reads the file, changes it and writes it back while holding an exclusive lock on
// it, so that changes from several threads or processes do not undo one another.
namespace rz::platform {
namespace {

using posix::UniqueFd;

// Stands at the front of every section header in the file but is left out of the paths held in
// memory: Parse strips it and Format puts it back.
constexpr const char* kRootName = "HKEY_LOCAL_MACHINE";

[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw OsError(std::string(std::strerror(error)) + " (" + what + ")");
}

std::string RegistryFolder() { return posix::DriveCHostFolder() + "/.registry"; }
std::string RegistryFile() { return RegistryFolder() + "/HKLM.reg"; }

// "\Software\X\" and "software\x" name one key: separators trimmed, empty components dropped.
std::string NormalKeyPath(const std::string& path) {
  std::string normal;
  std::string component;
  // The loop runs one step past the last character so that the final component is flushed like the
  // others. "\Software\\X\" gives the components "", "Software", "", "X" and "", of which the two
  // non-empty ones are joined to "Software\X". Letter case is kept.
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '\\') {
      if (!component.empty()) normal += (normal.empty() ? "" : "\\") + component;
      component.clear();
    } else {
      component.push_back(path[at]);
    }
  }
  return normal;
}

// isNumber decides which of text and number carries the data; the other keeps its default.
struct Value {
  std::string name;
  bool isNumber = false;
  std::string text;
  std::uint32_t number = 0;
};

// The path is normalized and relative to the root, so an empty path is HKEY_LOCAL_MACHINE itself.
// Subkeys are not nested here: each is an entry of its own in the hive, tied to its parent by the
// path alone.
struct Key {
  std::string path;
  std::vector<Value> values;
};

using Hive = std::vector<Key>;

std::string QuoteText(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// A quoted text starting at line[at]; at is left after its closing quote.
std::string UnquoteText(const std::string& line, size_t& at) {
  std::string text;
  ++at;
  while (at < line.size() && line[at] != '"') {
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    text.push_back(line[at++]);
  }
  ++at;
  return text;
}

// Values belong to the last section header seen. Lines that are neither a header nor a quoted name
// with text or dword data are passed over, so they are not in the hive and a later write does not
// bring them back.
Hive Parse(const std::string& bytes) {
  Hive hive;
  const std::string prefix = std::string("[") + kRootName;
  for (const std::string& line : SplitLines(bytes)) {
    if (line.rfind(prefix, 0) == 0 && line.back() == ']') {
      hive.push_back(
          {NormalKeyPath(line.substr(prefix.size(), line.size() - prefix.size() - 1)), {}});
      continue;
    }
    if (hive.empty() || line.empty() || line.front() != '"') continue;
    size_t at = 0;
    Value value;
    value.name = UnquoteText(line, at);
    // When the closing quote is missing, UnquoteText leaves at beyond the end of the line, so the
    // range check has to come before the character is read.
    if (at >= line.size() || line[at] != '=') continue;
    const std::string data = line.substr(at + 1);
    if (data.rfind("dword:", 0) == 0) {
      value.isNumber = true;
      // The digits start after the six characters of "dword:" and are hexadecimal:
      // "dword:00000010" is 16.
      value.number = static_cast<std::uint32_t>(std::strtoul(data.c_str() + 6, nullptr, 16));
    } else if (!data.empty() && data.front() == '"') {
      size_t dataAt = at + 1;
      value.text = UnquoteText(line, dataAt);
    } else {
      continue;
    }
    hive.back().values.push_back(value);
  }
  return hive;
}

std::string Format(const Hive& hive) {
  std::string bytes = "REGEDIT4\n";
  for (const Key& key : hive) {
    bytes += std::string("\n[") + kRootName + (key.path.empty() ? "" : "\\") + key.path + "]\n";
    for (const Value& value : key.values) {
      bytes += QuoteText(value.name) + "=";
      if (value.isNumber) {
        char number[16];
        // Eight digits with leading zeros, as a REGEDIT4 file has them: 1 becomes
        // "dword:00000001", 14 characters and the terminator, which fits the buffer.
        std::snprintf(number, sizeof number, "dword:%08x", static_cast<unsigned>(value.number));
        bytes += number;
      } else {
        bytes += QuoteText(value.text);
      }
      bytes += "\n";
    }
  }
  return bytes;
}

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[1 << 14];
  off_t offset = 0;
  for (;;) {
    // Reads at an explicit offset, so the descriptor's own file position does not matter. A read
    // interrupted by a signal is repeated at the same offset.
    const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno(RegistryFile(), errno);
    if (got == 0) return bytes;
    bytes.append(buffer, static_cast<size_t>(got));
    offset += got;
  }
}

// Rewrites the file in place through the locked descriptor. Moving a new file over the old one
// would break the locking, since a process already waiting would then get its lock on the replaced
// file. Emptying the file first keeps the tail of a longer old text from remaining.
void ReplaceAll(int fd, const std::string& bytes) {
  if (ftruncate(fd, 0) != 0) ThrowErrno(RegistryFile(), errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written =
        pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) ThrowErrno(RegistryFile(), errno);
    done += static_cast<size_t>(written);
  }
}

// The registry file opened and locked for one read or one change; not open when it is missing
// (then no key exists).
class LockedFile {
 public:
  LockedFile(bool forChange, bool create) {
    if (create && mkdir(RegistryFolder().c_str(), 0755) != 0 && errno != EEXIST) {
      ThrowErrno(RegistryFolder(), errno);
    }
    const int flags = (forChange ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0) | O_CLOEXEC;
    fd_ = UniqueFd(open(RegistryFile().c_str(), flags, 0644));
    if (!fd_) {
      // A missing file is no error unless it was to be created: fd_ stays empty, the object tests
      // false and Read gives an empty hive.
      if (errno == ENOENT && !create) return;
      ThrowErrno(RegistryFile(), errno);
    }
    // Readers share the lock and a change holds it alone. flock ties a lock to the open file, and
    // each LockedFile opens its own, so two threads of one process exclude each other just as two
    // processes do.
    while (flock(fd_.get(), forChange ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) ThrowErrno(RegistryFile(), errno);
    }
  }

  explicit operator bool() const { return static_cast<bool>(fd_); }
  Hive Read() const { return fd_ ? Parse(ReadAll(fd_.get())) : Hive{}; }
  // Needs a file that is open and was locked with forChange; callers test the object before they
  // get here.
  void Write(const Hive& hive) const { ReplaceAll(fd_.get(), Format(hive)); }

 private:
  UniqueFd fd_;
};

// The pointer goes into the hive's vector, so adding or removing keys makes it invalid.
Key* FindKey(Hive& hive, const std::string& path) {
  for (Key& key : hive) {
    if (EqualIgnoringCase(key.path, path)) return &key;
  }
  return nullptr;
}

std::vector<Value>::iterator FindValue(Key& key, const std::string& name) {
  for (auto value = key.values.begin(); value != key.values.end(); ++value) {
    if (EqualIgnoringCase(value->name, name)) return value;
  }
  return key.values.end();
}

// The separator check keeps siblings apart: "Software\XY" begins with "Software\X", but its next
// character is "Y" and not a backslash, so it is not under it.
bool IsUnder(const std::string& path, const std::string& parent) {
  return EqualIgnoringCase(path, parent) ||
         (path.size() > parent.size() && path[parent.size()] == '\\' &&
          EqualIgnoringCase(path.substr(0, parent.size()), parent));
}

}  // namespace

struct MachineRegistryKey::State {
  std::string path;

  // Runs change on this key's values inside a locked read and write of the file. A key deleted
  // since it was opened cannot be changed, as on Windows.
  void Change(const std::function<void(Key&)>& change) const {
    // The exclusive lock is held until the function returns. The callback must therefore not use a
    // registry function that opens the file again, as that would wait for this very lock forever.
    // If the callback throws, the file is left as it was.
    const LockedFile file(true, false);
    Hive hive = file.Read();
    Key* key = file ? FindKey(hive, path) : nullptr;
    if (key == nullptr) {
      throw OsError(
          "Illegal operation attempted on a registry key that has been marked for "
          "deletion. (HKEY_LOCAL_MACHINE\\" +
          path + ")");
    }
    change(*key);
    file.Write(hive);
  }

  // A deleted key and a missing value both give nullopt. The value is returned as a copy because
  // the hive ends with this call.
  std::optional<Value> Find(const std::string& name) const {
    const LockedFile file(false, false);
    Hive hive = file.Read();
    Key* key = FindKey(hive, path);
    if (key == nullptr) return std::nullopt;
    const auto value = FindValue(*key, name);
    if (value == key->values.end()) return std::nullopt;
    return *value;
  }
};

MachineRegistryKey::MachineRegistryKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
MachineRegistryKey::MachineRegistryKey(MachineRegistryKey&&) noexcept = default;
MachineRegistryKey& MachineRegistryKey::operator=(MachineRegistryKey&&) noexcept = default;
// Defined here, as the moves are, because the unique_ptr can delete State only where its type is
// complete.
MachineRegistryKey::~MachineRegistryKey() = default;

std::optional<MachineRegistryKey> MachineRegistryKey::Open(const std::string& path) {
  const std::string normal = NormalKeyPath(path);
  try {
    // Full access means being allowed to change the file (a user without that right is the
    // launcher running without administrator rights on Windows).
    if (access(RegistryFile().c_str(), R_OK | W_OK) != 0) return std::nullopt;
    const LockedFile file(false, false);
    Hive hive = file.Read();
    if (FindKey(hive, normal) == nullptr) return std::nullopt;
  } catch (const OsError&) {
    // A file that cannot be opened, locked or read counts as a key that cannot be opened, so
    // callers get nullopt and no exception.
    return std::nullopt;
  }
  return MachineRegistryKey(std::make_unique<State>(State{normal}));
}

bool MachineRegistryKey::ValueExists(const std::string& name) const {
  return state_->Find(name).has_value();
}

void MachineRegistryKey::WriteText(const std::string& name, const std::string& data) {
  state_->Change([&](Key& key) {
    const auto found = FindValue(key, name);
    Value value{name, false, data, 0};
    if (found == key.values.end()) {
      key.values.push_back(value);
    } else {
      // An existing value keeps the spelling of its name while its type and data are replaced:
      // writing text to "enablelua" turns a number stored as "EnableLUA" into text under
      // "EnableLUA".
      value.name = found->name;
      *found = value;
    }
  });
}

void MachineRegistryKey::WriteNumber(const std::string& name, std::uint32_t data) {
  state_->Change([&](Key& key) {
    const auto found = FindValue(key, name);
    Value value{name, true, {}, data};
    if (found == key.values.end()) {
      key.values.push_back(value);
    } else {
      value.name = found->name;
      *found = value;
    }
  });
}

// False covers a missing value, a deleted key and a file that could not be changed. An error while
// writing also gives false, although the callback has already set deleted.
bool MachineRegistryKey::DeleteValue(const std::string& name) {
  bool deleted = false;
  try {
    state_->Change([&](Key& key) {
      const auto found = FindValue(key, name);
      if (found == key.values.end()) return;
      key.values.erase(found);
      deleted = true;
    });
  } catch (const OsError&) {
    return false;
  }
  return deleted;
}

std::optional<std::string> MachineRegistryKey::ReadText(const std::string& name) const {
  const std::optional<Value> value = state_->Find(name);
  // A number is not converted to text; it reads as if the value were absent. ReadNumber treats
  // text the same way.
  if (!value || value->isNumber) return std::nullopt;
  return value->text;
}

std::optional<std::uint32_t> MachineRegistryKey::ReadNumber(const std::string& name) const {
  const std::optional<Value> value = state_->Find(name);
  if (!value || !value->isNumber) return std::nullopt;
  return value->number;
}

void CreateMachineRegistryKey(const std::string& path) {
  const std::string normal = NormalKeyPath(path);
  const LockedFile file(true, true);
  Hive hive = file.Read();
  // A key's parents exist with it.
  size_t end = 0;
  // For "A\B\C" the parts are "A", "A\B" and then the whole path, when find returns npos. Parts
  // that exist are left alone with their values, so creating a key twice changes nothing. An empty
  // path adds no key.
  do {
    end = normal.find('\\', end + 1);
    const std::string part = normal.substr(0, end);
    if (!part.empty() && FindKey(hive, part) == nullptr) hive.push_back({part, {}});
  } while (end != std::string::npos);
  file.Write(hive);
}

void DeleteMachineRegistryKey(const std::string& path) {
  const std::string normal = NormalKeyPath(path);
  const LockedFile file(true, false);
  // Without a file there is no key to delete, and Write would have no descriptor to write to.
  if (!file) return;
  Hive hive = file.Read();
  // Subkeys go with their key, so no entry is left below a deleted parent.
  std::erase_if(hive, [&](const Key& key) { return IsUnder(key.path, normal); });
  file.Write(hive);
}

}  // namespace rz::platform
