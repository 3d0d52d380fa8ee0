/*
 * Reads, writes, creates and deletes keys and values below HKEY_LOCAL_MACHINE. Open yields an
 * object that holds the key until it is destroyed, and its methods work on that handle; creating
 * and deleting whole keys are free functions that take a path. Opening, reading and deleting a
 * value report failure in the return value, while writing a value and creating or deleting a key
 * throw OsError.
 */
#include "platform/registry.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::Wide;

// Owns an open registry key and closes it once.
class UniqueKey {
 public:
  UniqueKey() = default;
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;
  ~UniqueKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }

  HKEY get() const { return key_; }
  // Meant for an empty object: a key already held would be overwritten without being closed.
  HKEY* Out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// The path below HKEY_LOCAL_MACHINE without a leading "\", which the registry functions would
// not take.
std::wstring SubKey(const std::string& path) {
  size_t start = 0;
  while (start < path.size() && path[start] == '\\') ++start;
  return Wide(std::string_view(path).substr(start));
}

[[noreturn]] void ThrowRegistryError(LSTATUS status, const std::string& what) {
  throw OsError(win32::SystemMessage(static_cast<DWORD>(status)) + " (" + what + ")");
}

}  // namespace

// The path is kept only to name the value in error messages.
struct MachineRegistryKey::State {
  UniqueKey key;
  std::string path;
};

// These members are defined here because destroying the unique_ptr needs the complete State. A
// moved-from object has no state, so it may only be destroyed or assigned to.
MachineRegistryKey::MachineRegistryKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
MachineRegistryKey::MachineRegistryKey(MachineRegistryKey&&) noexcept = default;
MachineRegistryKey& MachineRegistryKey::operator=(MachineRegistryKey&&) noexcept = default;
MachineRegistryKey::~MachineRegistryKey() = default;

std::optional<MachineRegistryKey> MachineRegistryKey::Open(const std::string& path) {
  auto state = std::make_unique<State>();
  state->path = path;
  // Asks for full access at once, so a key the user may only read gives nullopt just like a
  // missing one.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SubKey(path).c_str(), 0, KEY_ALL_ACCESS,
                    state->key.Out()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return MachineRegistryKey(std::move(state));
}

bool MachineRegistryKey::ValueExists(const std::string& name) const {
  // With no type or data requested, a value of whatever type counts as existing.
  return RegQueryValueExW(state_->key.get(), Wide(name).c_str(), nullptr, nullptr, nullptr,
                          nullptr) == ERROR_SUCCESS;
}

void MachineRegistryKey::WriteText(const std::string& name, const std::string& data) {
  const std::wstring text = Wide(data);
  // The size is in bytes and includes the terminator: "ab" is stored as 6 bytes.
  const LSTATUS status = RegSetValueExW(state_->key.get(), Wide(name).c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(text.c_str()),
                                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) ThrowRegistryError(status, state_->path + "\\" + name);
}

void MachineRegistryKey::WriteNumber(const std::string& name, std::uint32_t data) {
  const DWORD number = data;
  const LSTATUS status = RegSetValueExW(state_->key.get(), Wide(name).c_str(), 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&number), sizeof number);
  if (status != ERROR_SUCCESS) ThrowRegistryError(status, state_->path + "\\" + name);
}

bool MachineRegistryKey::DeleteValue(const std::string& name) {
  // False covers a value that was not there as well as a refused deletion.
  return RegDeleteValueW(state_->key.get(), Wide(name).c_str()) == ERROR_SUCCESS;
}

std::optional<std::string> MachineRegistryKey::ReadText(const std::string& name) const {
  const std::wstring valueName = Wide(name);
  DWORD type = 0;
  DWORD size = 0;
  // The first call fetches only type and size. Types other than REG_SZ, expandable strings
  // included, count as absent.
  if (RegQueryValueExW(state_->key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  // One character more than the stored size, so the text is terminated even if the stored data is
  // not. If the value grows between the two calls, the second fails and the result is nullopt.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(state_->key.get(), valueName.c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Stored data may end in one terminator, several or none; all trailing ones are dropped.
  text.resize(size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Narrow(text);
}

std::optional<std::uint32_t> MachineRegistryKey::ReadNumber(const std::string& name) const {
  DWORD type = 0;
  DWORD number = 0;
  DWORD size = sizeof number;
  // Data larger than four bytes fails the call; the type check rejects other types that happen to
  // fit.
  if (RegQueryValueExW(state_->key.get(), Wide(name).c_str(), nullptr, &type,
                       reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return number;
}

// An existing key is opened and left as it is, so calling this again does no harm. The handle is
// closed on return.
void CreateMachineRegistryKey(const std::string& path) {
  UniqueKey key;
  const LSTATUS status =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, SubKey(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
  if (status != ERROR_SUCCESS) ThrowRegistryError(status, path);
}

void DeleteMachineRegistryKey(const std::string& path) {
  // Removes the key with its values and everything below it. A key that is already gone counts as
  // success.
  const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, SubKey(path).c_str());
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) ThrowRegistryError(status, path);
}

}  // namespace rz::platform
