#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

#include "platform/os_error.h"
#include "platform/posix/host_path.h"

namespace rz::platform {
namespace {

// dlopen looks for a name without a slash in the loader's search path, so such a name must not be
// turned into a host path.
bool IsBareName(const std::string& candidate) {
  return candidate.find('\\') == std::string::npos && candidate.find('/') == std::string::npos;
}

}  // namespace

void DynamicLibrary::Reset() noexcept {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

DynamicLibrary DynamicLibrary::LoadFirst(const std::vector<std::string>& candidates) {
  std::string tried;
  for (const std::string& candidate : candidates) {
    std::string reason;
    try {
      const std::string file = IsBareName(candidate) ? candidate : posix::HostPath(candidate);
      // RTLD_NOW resolves the library's undefined symbols here, so a missing dependency moves on
      // to the next candidate instead of failing at a later call.
      if (void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        return DynamicLibrary(handle, candidate);
      }
      const char* error = dlerror();
      reason = error != nullptr ? error : "unknown error";
    } catch (const OsError& error) {
      // A path that cannot be turned into a host path counts as one more failed candidate.
      reason = error.what();
    }
    tried += (tried.empty() ? "" : "; ") + candidate + ": " + reason;
  }
  // An empty candidate list ends here too, with nothing between the parentheses.
  throw OsError("No library could be loaded (" + tried + ")");
}

// Through this process's descriptor table: the loader maps the open file, not a name.
DynamicLibrary DynamicLibrary::LoadPinned(const PinnedFile& file) {
  if (void* handle = dlopen(file.OpenName().c_str(), RTLD_NOW | RTLD_LOCAL)) {
    return DynamicLibrary(handle, file.Path());
  }
  const char* error = dlerror();
  throw OsError(file.Path() + ": " + (error != nullptr ? error : "unknown error"));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) throw OsError(std::string("No library is loaded to find ") + name);
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) {
    throw OsError("The library " + name_ + " has no function " + name);
  }
  return address;
}

void RestrictLibrarySearchToSystem() {}

}  // namespace rz::platform
