#include "program_start.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "core/layout.h"
#include "platform/posix/host_path.h"
#include "platform/process.h"
#include "support/recorded_call.h"

namespace rz::test {

int StartAndWait(const std::string& program, const std::string& arguments) {
  namespace fs = std::filesystem;
  const std::string host = platform::posix::HostPath(program);
  fs::permissions(host, fs::perms::owner_exec, fs::perm_options::add);
  const int status = std::system(("'" + host + "' " + arguments + " >/dev/null 2>&1").c_str());
  EXPECT_TRUE(Eventually([] {
    return platform::RunningProcessCount(kLauncherFileName) == 0 &&
           platform::RunningProcessCount("rizuviva_downloader.exe") == 0;
  }));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace rz::test
