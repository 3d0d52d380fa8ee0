#include "context/launcher.h"

#include <utility>

#include "core/layout.h"
#include "core/path_text.h"
#include "window/http_progress.h"

namespace rz {
namespace {

// The report's session: a few seconds to log in, to write and to read the answer.
ReleaseConnectionSettings ReportSettingsFrom(const DeploymentSettings& deployment) {
  ReleaseConnectionSettings settings = ReleaseSettingsFrom(deployment);
  settings.loginTimeout = std::chrono::seconds(5);
  settings.readTimeout = std::chrono::milliseconds(5000);
  settings.writeTimeout = std::chrono::milliseconds(5000);
  return settings;
}

}  // namespace

Launcher::Launcher(std::string programFile, std::vector<std::string> commandLine,
                   DeploymentSettings deploymentSettings, platform::RegionalFormats regionalFormats)
    : programPath(std::move(programFile)),
      arguments(std::move(commandLine)),
      deployment(std::move(deploymentSettings)),
      formats(std::move(regionalFormats)),
      log(state.statusText, LogPlacement{kInstallRoot, FolderOf(programPath)}, formats),
      frm(state.statusText),
      HTTP(
          platform::CreateHttpClient({deployment.httpConnectTimeout, deployment.httpStallTimeout})),
      webConn(ReleaseSettingsFrom(deployment)),
      webquery(webConn),
      reportConn(ReportSettingsFrom(deployment)),
      fbconn(InitialProfile(deployment)) {
  HTTP->SetWorkEvents(WindowProgressEvents(frm));
}

std::string Launcher::ProgramFolder() const { return FolderOf(programPath); }

void EncerrarAplicacao(Launcher& launcher) { launcher.frm.PostClose(); }

}  // namespace rz
