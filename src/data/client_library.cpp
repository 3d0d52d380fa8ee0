#include "data/client_library.h"

#include "platform/os_error.h"
#include "platform/program.h"

namespace rz::data {

std::vector<std::string> ClientLibraryCandidates(
    const std::string& windowsFileName, [[maybe_unused]] const std::string& systemFileName) {
  std::vector<std::string> candidates;
  try {
    candidates.push_back(platform::ProgramFolder() + windowsFileName);
  } catch (const platform::OsError&) {
    // Without the program's own path only the system's copy can be tried.
  }
#ifdef _WIN32
  candidates.push_back(windowsFileName);
#else
  candidates.push_back(systemFileName);
#endif
  return candidates;
}

platform::DynamicLibrary LoadClientLibrary(const std::string& windowsFileName,
                                           const std::string& systemFileName) {
  try {
    return platform::DynamicLibrary::LoadFirst(
        ClientLibraryCandidates(windowsFileName, systemFileName));
  } catch (const platform::OsError& error) {
    throw platform::OsError("Client library " + windowsFileName + " missing. " + error.what());
  }
}

}  // namespace rz::data
