#pragma once

#include <memory>
#include <string>
#include <vector>

#include "context/launcher.h"
#include "support/scratch_drive.h"

namespace rz::test {

// A launcher whose program file lies in the scratch folder: with no install root, its log goes
// there. No deployment values but the tests' release key: nothing here reaches a server.
std::unique_ptr<Launcher> MakeTestLauncher(const ScratchDrive& drive);

// Deployment settings with nothing but the tests' release key (support/release_signing.h).
DeploymentSettings TestDeployment();

// The messages of the launcher's log lines, without their time stamps; none when there is no log.
std::vector<std::string> LoggedMessages(const Launcher& launcher);
std::vector<std::string> LogMessagesIn(const std::string& logPath);

}  // namespace rz::test
