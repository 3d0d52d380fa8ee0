#include "visit/program_entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "context/launcher.h"
#include "core/layout.h"
#include "platform/program.h"
#include "visit/start_procedure.h"

namespace rz {

int RunProgram(FrontEnd& frontEnd, std::vector<std::string> arguments) {
  Launcher launcher(platform::ProgramPath(), std::move(arguments),
                    LoadDeploymentSettings(platform::ProgramFolder(), kInstallRoot),
                    platform::UserRegionalFormats());
  // Before anything can move the program's file: what the launcher later starts as itself must
  // be these bytes.
  try {
    launcher.runningProgramDigest = platform::RunningProgramDigest();
  } catch (const std::exception&) {
  }
  try {
    frontEnd.Run(launcher.frm, [&launcher] { FormCreate(launcher); });
  } catch (const std::exception& error) {
    // A window that cannot be created or drawn leaves the log as the only witness.
    RegistrarLog(launcher.log, std::string("Erro inesperado: ") + error.what());
  }
  if (launcher.frm.closed() && launcher.startWorker.Busy()) {
    // The end was requested: the process ends without waiting for a worker that is still
    // running. A window that failed without an end request waits for the worker instead, so
    // that a visit in the middle of replacing files finishes its work.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace rz
