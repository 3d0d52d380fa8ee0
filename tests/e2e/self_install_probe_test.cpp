// A running program file that moves itself into the install root and restarts from there: the
// self-install probe (the launcher's own self-install step in a program of its own).
#include <gtest/gtest.h>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/recorded_call.h"
#include "support/scratch_drive.h"

#include "platform/program.h"
#include "platform/text_file.h"

namespace rz {
namespace {

// A program built beside the test programs, copied to a path of the scratch drive.
void InstallProgram(const std::string& name, const std::string& path) {
  platform::MakeDirectories(path.substr(0, path.rfind('\\') + 1));
  platform::CopyFileTo(platform::ProgramFolder() + name, path, true);
}

TEST(SelfInstall, ARunningProgramMovesItselfIntoTheInstallRootAndRestarts) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  const std::string downloads = drive.Folder() + "Users\\loja\\Downloads\\";
  const std::string running = downloads + kLauncherFileName;
  const std::string target = kInstallRoot + kLauncherFileName;
  InstallProgram("rz_self_install_probe.exe", running);
  test::WriteBytes(target, "older launcher");
  const unsigned long long size = platform::FileSize(running);

  ASSERT_TRUE(platform::StartProcess("\"" + running + "\" ", 0, true));

  EXPECT_FALSE(platform::FileExists(running));
  const auto log = platform::ReadTextFile(kInstallRoot + kLogFileName).lines;
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("][Launcher] : Launcher já instalado em " + downloads +
                        ", Trocando para C:\\Dezodivurov\\..."),
            std::string::npos)
      << log[0];
  EXPECT_EQ(platform::FileSize(target), size);
  EXPECT_TRUE(
      test::Eventually([] { return platform::FileExists(kInstallRoot + "restarted.txt"); }));
  EXPECT_EQ(test::ReadBytes(kInstallRoot + "restarted.txt"), "-cup");
}

}  // namespace
}  // namespace rz
