/*
 * Finds and loads the shared library of a database client. Without a check in the policy, the
 * candidates are handed over together and tried in order. With a check, the copy beside the
 * program is pinned, checked and loaded on its own, and the system's copy comes second. The reason
 * why the first copy was not used is carried along as text, so that the final error can give both
 * reasons.
 */
#include "data/client_library.h"

#include "platform/files.h"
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

namespace {

// The library beside the program under the policy: loaded from the pinned file when the check
// lets it, else nothing and the reason in tried.
std::optional<platform::DynamicLibrary> LoadCheckedBeside(const std::string& path,
                                                          const ClientLibraryPolicy& policy,
                                                          std::string& tried) {
  if (!platform::FileExists(path)) {
    tried = path + ": not found";
    return std::nullopt;
  }
  // Declared outside the try so that it outlives the pinned file, which is let go at the end of
  // that block, before the refusal is reported.
  std::optional<std::string> refusal;
  try {
    // An OsError from the pinning, the check or the load becomes a reason in the catch below,
    // without a call to refused.
    const platform::PinnedFile pinned(path);
    refusal = policy.check(pinned);
    if (!refusal) return platform::DynamicLibrary::LoadPinned(pinned);
  } catch (const platform::OsError& error) {
    tried = path + ": " + error.what();
    return std::nullopt;
  }
  tried = path + ": " + *refusal;
  if (policy.refused) policy.refused(path, *refusal);
  return std::nullopt;
}

}  // namespace

platform::DynamicLibrary LoadClientLibrary(const std::string& windowsFileName,
                                           const std::string& systemFileName,
                                           const ClientLibraryPolicy& policy) {
  try {
    if (!policy.check) {
      std::vector<std::string> candidates =
          ClientLibraryCandidates(windowsFileName, systemFileName);
      if (!policy.folder.empty()) candidates.front() = policy.folder + windowsFileName;
      return platform::DynamicLibrary::LoadFirst(candidates);
    }
    std::string tried;
    const std::string folder = policy.folder.empty() ? platform::ProgramFolder() : policy.folder;
    if (auto library = LoadCheckedBeside(folder + windowsFileName, policy, tried)) {
      return std::move(*library);
    }
    try {
      // The last candidate is the system's copy, so the one beside the program is not tried again
      // without its check.
      return platform::DynamicLibrary::LoadFirst(
          {ClientLibraryCandidates(windowsFileName, systemFileName).back()});
    } catch (const platform::OsError& error) {
      throw platform::OsError(tried + "; " + error.what());
    }
  } catch (const platform::OsError& error) {
    throw platform::OsError("Client library " + windowsFileName + " missing. " + error.what());
  }
}

}  // namespace rz::data
