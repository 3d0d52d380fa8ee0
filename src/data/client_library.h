#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/pinned_file.h"

namespace rz::data {

// Where a database client library is looked for: beside the running program under the file
// name the suite fetches there, then the system's own copy. On Windows the system's copy is
// found by LoadLibrary's search under the same name; elsewhere it has its own name.
std::vector<std::string> ClientLibraryCandidates(const std::string& windowsFileName,
                                                 const std::string& systemFileName);

// What the launcher allows of a client library that lies beside the program, where a first start
// fetched it over the network: folder is that folder (with its trailing "\"; empty for the
// running program's own), check answers for the file held pinned whether it may be loaded
// (nothing) or why not, and refused is told of a refused one once it is no longer held. A library
// that passes is loaded from the very file that was checked; one that is refused is not loaded,
// and only the system's own copy is tried after it. Without a check the library is loaded as it
// is found.
struct ClientLibraryPolicy {
  std::string folder;
  std::function<std::optional<std::string>(const platform::PinnedFile&)> check;
  std::function<void(const std::string& path, const std::string& reason)> refused;
};

// Loads the first candidate; a library found nowhere is an OsError that says the client
// library is missing and names every place tried.
platform::DynamicLibrary LoadClientLibrary(const std::string& windowsFileName,
                                           const std::string& systemFileName,
                                           const ClientLibraryPolicy& policy = {});

// Resolves one function of a loaded library into a typed pointer.
template <typename Function>
void Resolve(const platform::DynamicLibrary& library, Function& target, const char* name) {
  target = reinterpret_cast<Function>(library.Symbol(name));
}

}  // namespace rz::data
