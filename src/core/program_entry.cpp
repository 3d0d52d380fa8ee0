#include "core/program_entry.h"

#include <cstdio>
#include <cstdlib>

#include "core/launcher.h"
#include "core/layout.h"
#include "core/start_procedure.h"
#include "platform/program.h"

namespace rz {

int RunProgram(FrontEnd& frontEnd, std::vector<std::string> arguments) {
  Launcher launcher(platform::ProgramPath(), std::move(arguments),
                    LoadDeploymentSettings(platform::ProgramFolder(), kInstallRoot),
                    platform::UserRegionalFormats());
  frontEnd.Run(launcher.frm, [&launcher] { FormCreate(launcher); });
  if (launcher.startWorker.Busy()) {
    // The process ends without waiting for a worker that is still running.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace rz
