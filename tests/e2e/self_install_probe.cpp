// A launcher that only installs itself: started from elsewhere it moves its own running program
// file into the install root and restarts it from there with "-cup", as a visit does; started
// with "-cup" it writes the arguments it got to "C:\Dezodivurov\restarted.txt" and ends.
#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/layout.h"
#include "platform/files.h"
#include "platform/program.h"
#include "update/self_update.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!arguments.empty() && arguments[0] == "-cup") {
    rz::platform::WriteFileBytes(rz::kInstallRoot + "restarted.txt", arguments[0]);
    return 0;
  }
  rz::Launcher launcher(rz::platform::ProgramPath(), arguments, rz::DeploymentSettings(),
                        {",", "/", ":"});
  // As the launcher does at its start: its restart after the move runs these bytes only.
  launcher.runningProgramDigest = rz::platform::RunningProgramDigest();
  return rz::InstalarLauncher(launcher) == rz::Continuacao::Encerrar ? 0 : 1;
}
