#include "platform/dynamic_library.h"

#include <utility>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {

void DynamicLibrary::Reset() noexcept {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

namespace {

// A library that is damaged or built for the other processor must fail with an error code, never
// with the system's message box: the launcher shows no dialog.
class QuietErrors {
 public:
  QuietErrors()
      : active_(SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_) !=
                0) {}
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  ~QuietErrors() {
    if (active_) SetThreadErrorMode(previous_, nullptr);
  }

 private:
  DWORD previous_ = 0;
  bool active_;
};

}  // namespace

DynamicLibrary DynamicLibrary::LoadFirst(const std::vector<std::string>& candidates) {
  const QuietErrors quiet;
  std::string tried;
  for (const std::string& candidate : candidates) {
    // A bare name is looked for in the system folder only: never in the program's or the current
    // folder or along PATH, where a planted library would run inside the elevated launcher. A
    // path is loaded as given, its own dependencies taken from its folder and the system folder.
    const bool bareName = candidate.find_first_of("\\/:") == std::string::npos;
    const DWORD search = bareName ? LOAD_LIBRARY_SEARCH_SYSTEM32
                                  : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    if (HMODULE module = LoadLibraryExW(win32::Wide(candidate).c_str(), nullptr, search)) {
      return DynamicLibrary(module, candidate);
    }
    const DWORD error = GetLastError();
    tried += (tried.empty() ? "" : "; ") + candidate + ": " + win32::SystemMessage(error);
  }
  throw OsError("No library could be loaded (" + tried + ")");
}

// The pinned handle lets the loader read the file and nobody change it until it is mapped.
DynamicLibrary DynamicLibrary::LoadPinned(const PinnedFile& file) {
  const QuietErrors quiet;
  if (HMODULE module =
          LoadLibraryExW(win32::Wide(file.Path()).c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    return DynamicLibrary(module, file.Path());
  }
  throw OsError(file.Path() + ": " + win32::SystemMessage(GetLastError()));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) throw OsError(std::string("No library is loaded to find ") + name);
  const FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
  if (address == nullptr) {
    throw OsError("The library " + name_ + " has no function " + name);
  }
  // Through a plain function type first: a direct cast from FARPROC is flagged as a cast
  // between incompatible function types.
  return reinterpret_cast<void*>(reinterpret_cast<void (*)()>(address));
}

void RestrictLibrarySearchToSystem() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The current folder out of the older search as well, for a load that names its own flags.
  SetDllDirectoryW(L"");
}

}  // namespace rz::platform
