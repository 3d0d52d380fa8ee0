// The release desk's settings file as anyone with the vendor's machine may have left it: the
// database's account, the key, the folders, the page's address and port, the users' hashes.
// A file it refuses is refused with a line; nothing else may happen.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "desk/desk_settings.h"
#include "fuzz_check.h"

namespace {

// A file of the fuzzing process's own, readable by its owner only, as the desk asks.
const std::string& SettingsPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/rz-fuzz-desk-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return std::string(folder) + "/rizuviva_release.ini";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = SettingsPath();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) {
    std::abort();
  }
  try {
    const rz::desk::DeskSettings settings = rz::desk::LoadDeskSettings(path);
    rz::fuzz::Expect(settings.servePort >= 1 && settings.servePort <= 65535,
                     "the page's port is a port");
    for (const auto& [user, hash] : settings.users) {
      rz::fuzz::Expect(rz::desk::IsUserName(user), "a user of the page has a name it may have");
      (void)hash;
    }
  } catch (const std::exception& refusal) {
    rz::fuzz::Expect(refusal.what()[0] != '\0', "a refusal says why");
  }
  return 0;
}
