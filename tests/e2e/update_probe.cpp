// An update reduced to its file steps, for Windows under Wine, where no whole visit reaches the
// release database. Installed as the install root's launcher, so that its self-update replaces
// a running program file as a real one does:
//   Rizuviva_launcher.exe walk     the self-update from the Update folder (with the restart from
//                                  the new launcher beside the running one, as a visit makes it),
//                                  the walk of the PDV listing in update mode, and the commit;
//                                  the last process leaves kProbeEndMark when it ran to its end
//   Rizuviva_launcher.exe recover  what a visit does first: an update left half done is taken
//                                  back (or its commit finished)
#include <windows.h>

#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/crash_points.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/program.h"
#include "update/file_replacement.h"
#include "update/self_update.h"
#include "update/update_recovery.h"
#include "update/update_runs.h"

namespace {

const std::string kProbeEndMark = "C:\\rz-update-probe-ended";

// The restart of the self-update without its elevation (which Wine does not ask for): the new
// launcher beside the running one, with what is left of an armed crash point, so that the points
// of both processes count as one run.
bool RestartFromTheStagedLauncher() {
  const unsigned long long point = rz::platform::ArmedCrashPoint();
  if (point != 0) {
    const unsigned long long left = point - rz::platform::FileChangesSoFar();
    SetEnvironmentVariableA("RIZUVIVA_CRASH_AFTER_FILE_CHANGES", std::to_string(left).c_str());
  }
  return rz::platform::StartProcess("\"" + rz::kStagedLauncherPath + "\" walk", 0, false);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return 2;
  // The tests' release key, which vouches for the Update folder's files (the test hands it over).
  rz::DeploymentSettings deployment;
  char key[256] = {};
  if (GetEnvironmentVariableA("RZ_PROBE_RELEASE_KEY", key, sizeof key) > 0) {
    deployment.releasePublicKey = key;
  }
  rz::Launcher launcher(rz::platform::ProgramPath(), arguments, deployment, {",", "/", ":"});
  if (arguments[0] == "recover") return rz::RecuperarAtualizacaoInterrompida(launcher) ? 0 : 1;
  rz::TomarLugarDoLauncher(launcher);
  rz::ReadVersions(rz::SettingsFile(rz::kSettingsFilePath, launcher.formats), launcher.state);
  if (!rz::AtualizarLauncher(launcher)) return 1;
  if (launcher.launcherStaged) return RestartFromTheStagedLauncher() ? 0 : 1;
  rz::AtualizarSistema(launcher, rz::ListingName(2));
  if (launcher.state.updateApplied) rz::ConfirmarAtualizacao(launcher);
  rz::platform::WriteFileBytes(kProbeEndMark, "0");
  return 0;
}
