#include "platform/dynamic_library.h"

#include <utility>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {

void DynamicLibrary::Reset() noexcept {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

DynamicLibrary DynamicLibrary::LoadFirst(const std::vector<std::string>& candidates) {
  // A library that is damaged or built for the other processor must fail with an error code,
  // never with the system's message box: the launcher shows no dialog.
  DWORD previousMode = 0;
  const bool quiet =
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
  struct RestoreMode {
    bool active;
    DWORD mode;
    ~RestoreMode() {
      if (active) SetThreadErrorMode(mode, nullptr);
    }
  } restore{quiet, previousMode};
  std::string tried;
  for (const std::string& candidate : candidates) {
    // A bare name is looked for in the program's folder and the system folder only: never in the
    // current folder or along PATH, where a planted library would run inside the elevated
    // launcher. A path is loaded as given, its own dependencies taken from its folder and the
    // system folder.
    const bool bareName = candidate.find_first_of("\\/:") == std::string::npos;
    const DWORD search = bareName
                             ? LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32
                             : LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    if (HMODULE module = LoadLibraryExW(win32::Wide(candidate).c_str(), nullptr, search)) {
      return DynamicLibrary(module, candidate);
    }
    const DWORD error = GetLastError();
    tried += (tried.empty() ? "" : "; ") + candidate + ": " + win32::SystemMessage(error);
  }
  throw OsError("No library could be loaded (" + tried + ")");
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

}  // namespace rz::platform
