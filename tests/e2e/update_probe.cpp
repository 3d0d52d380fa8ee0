// An update reduced to its file steps, for Windows under Wine, where no whole visit reaches the
// release database. Installed as the install root's launcher, so that its self-update replaces
// a running program file as a real one does:
//   Rizuviva_launcher.exe walk     the self-update from the Update folder, the walk of the PDV
//                                  listing in update mode, and the commit
//   Rizuviva_launcher.exe recover  what a visit does first: an update left half done is taken
//                                  back (or its commit finished)
#include <string>
#include <vector>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/program.h"
#include "update/file_replacement.h"
#include "update/self_update.h"
#include "update/update_recovery.h"
#include "update/update_runs.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return 2;
  rz::Launcher launcher(rz::platform::ProgramPath(), arguments, rz::DeploymentSettings(),
                        {",", "/", ":"});
  if (arguments[0] == "recover") return rz::RecuperarAtualizacaoInterrompida(launcher) ? 0 : 1;
  rz::ReadVersions(rz::SettingsFile(rz::kSettingsFilePath, launcher.formats), launcher.state);
  if (!rz::AtualizarLauncher(launcher)) return 1;
  rz::AtualizarSistema(launcher, rz::ListingName(2));
  if (launcher.state.updateApplied) rz::ConfirmarAtualizacao(launcher);
  return 0;
}
