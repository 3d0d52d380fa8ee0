#pragma once

#include <string>
#include <vector>

#include "platform/pinned_file.h"

namespace rz::platform {

// A library loaded at run time, unloaded when the object goes. Client libraries are not linked
// into the program because a first start has to run before they have been fetched.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  ~DynamicLibrary();

  // Loads the first candidate that loads. A candidate is a path (Windows path on both sides:
  // on posix it goes through the drive mapping) or a bare file name. On Windows a bare name is
  // looked for in the system folder only, never in the program's or the current folder or along
  // PATH, which another account may be able to write; on posix the loader's own search resolves
  // it. Throws OsError naming every candidate tried and why each failed.
  static DynamicLibrary LoadFirst(const std::vector<std::string>& candidates);

  // Loads the pinned file itself, so that the code that runs is the code that was checked; its
  // own dependencies come from its folder and the system folder. Throws OsError.
  static DynamicLibrary LoadPinned(const PinnedFile& file);

  // The address of an exported symbol; throws OsError when the library has none of that name.
  void* Symbol(const char* name) const;

  // The candidate that was loaded.
  const std::string& Name() const { return name_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  DynamicLibrary(void* handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  void Reset() noexcept;

  void* handle_ = nullptr;
  std::string name_;
};

// Keeps the system's own library search out of the program's folder and the current folder for
// the rest of the process: a library that Windows or a system library loads by its bare name then
// comes from the system folder only. At a first start the program's folder is the download
// folder, which any account may fill, and the launcher runs elevated. Called first thing at
// start, before anything loads a library. Nothing to do on posix, whose loader never searches the
// program's folder.
void RestrictLibrarySearchToSystem();

}  // namespace rz::platform
