/*
 * Builds launchers that carry only the tests' release key and reads back what they logged, so that
 * a test can compare plain messages.
 */
#include "support/test_launcher.h"

#include "platform/files.h"
#include "platform/text_file.h"
#include "support/release_signing.h"

namespace rz::test {

std::unique_ptr<Launcher> MakeTestLauncher(const ScratchDrive& drive) {
  // The separators are fixed here and not taken from the machine, so results do not vary with its
  // regional settings.
  return std::make_unique<Launcher>(drive.Folder() + "Rizuviva_launcher.exe",
                                    std::vector<std::string>{}, TestDeployment(),
                                    platform::RegionalFormats{",", "/", ":"});
}

DeploymentSettings TestDeployment() {
  DeploymentSettings deployment;
  deployment.releasePublicKey = ReleasePublicKey();
  return deployment;
}

std::vector<std::string> LoggedMessages(const Launcher& launcher) {
  return LogMessagesIn(launcher.log.CurrentPath());
}

std::vector<std::string> LogMessagesIn(const std::string& path) {
  std::vector<std::string> messages;
  if (!platform::FileExists(path)) return messages;
  for (const std::string& line : platform::ReadTextFile(path).lines) {
    const std::string mark = "][Launcher] : ";
    const size_t at = line.find(mark);
    // A line without the mark is kept whole, so unexpected log content shows up in a test's
    // comparison and does not vanish.
    messages.push_back(at == std::string::npos ? line : line.substr(at + mark.size()));
  }
  return messages;
}

}  // namespace rz::test
