#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Keys under HKEY_LOCAL_MACHINE, named by their path below it ("Software\Microsoft\..."; a
// leading "\" is allowed and means the same). Key paths and value names match without regard to
// letter case. Windows: the registry itself, in the process's default view. posix: one file,
// ".registry\HKLM.reg" on drive C, in which a key exists only once setup (or a test) created it.
namespace rz::platform {

class MachineRegistryKey {
 public:
  // Opens an existing key for full access (KEY_ALL_ACCESS); nothing when it does not exist or
  // this process may not change it. A missing key is never created here.
  static std::optional<MachineRegistryKey> Open(const std::string& path);

  MachineRegistryKey(MachineRegistryKey&&) noexcept;
  MachineRegistryKey& operator=(MachineRegistryKey&&) noexcept;
  ~MachineRegistryKey();

  bool ValueExists(const std::string& name) const;
  // Writes REG_SZ or REG_DWORD data, replacing any earlier value of that name; throws OsError.
  void WriteText(const std::string& name, const std::string& data);
  void WriteNumber(const std::string& name, std::uint32_t data);
  // Deletes a value; false when there was none or it could not be deleted.
  bool DeleteValue(const std::string& name);

  // The data of a REG_SZ or REG_DWORD value; nothing when absent or of another type.
  std::optional<std::string> ReadText(const std::string& name) const;
  std::optional<std::uint32_t> ReadNumber(const std::string& name) const;

 private:
  struct State;
  explicit MachineRegistryKey(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// For setup and tests: creates a key (and its missing parents), or deletes a key with all its
// values and subkeys (a missing key is fine). Both throw OsError.
void CreateMachineRegistryKey(const std::string& path);
void DeleteMachineRegistryKey(const std::string& path);

}  // namespace rz::platform
