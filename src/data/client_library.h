#pragma once

#include <string>
#include <vector>

#include "platform/dynamic_library.h"

namespace rz::data {

// Where a database client library is looked for: beside the running program under the file
// name the suite fetches there, then the system's own copy. On Windows the system's copy is
// found by LoadLibrary's search under the same name; elsewhere it has its own name.
std::vector<std::string> ClientLibraryCandidates(const std::string& windowsFileName,
                                                 const std::string& systemFileName);

// Loads the first candidate; a library found nowhere is an OsError that says the client
// library is missing and names every place tried.
platform::DynamicLibrary LoadClientLibrary(const std::string& windowsFileName,
                                           const std::string& systemFileName);

// Resolves one function of a loaded library into a typed pointer.
template <typename Function>
void Resolve(const platform::DynamicLibrary& library, Function& target, const char* name) {
  target = reinterpret_cast<Function>(library.Symbol(name));
}

}  // namespace rz::data
