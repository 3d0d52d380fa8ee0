// A Windows till that loses power in the middle of an update, under Wine: the update probe,
// installed as the install root's launcher, replaces itself from the Update folder and walks a
// listing, and is killed right after its N-th change to a file, for every N until it runs to its
// end; the next start takes the update back or finishes its commit. Each point leaves one
// version whole and a launcher at the launcher's path. Windows lets no rename replace a running
// program, so the self-update restarts from the new launcher beside the old one, and that one
// renames itself into the place once the old one has ended: both processes count as one run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "core/layout.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/win32/wide.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

const platform::RegionalFormats kBrazil{",", "/", ":"};
const std::vector<std::string> kEntries = {kLauncherFileName, "PDV\\rizuviva.exe",
                                           "PDV\\config.ini", "PDV\\dados\\tabela.dat"};

const std::string kProbeEndMark = "C:\\rz-update-probe-ended";

// Runs the launcher at the install root with one argument and waits for it and for every
// program it started (a job holds them all); the exit code of the first.
DWORD RunLauncher(const std::string& argument) {
  const platform::win32::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return 0xFFFFFFFF;
  std::wstring commandLine =
      platform::win32::Wide("\"" + kInstallRoot + kLauncherFileName + "\" " + argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                      nullptr, nullptr, &startup, &process)) {
    return 0xFFFFFFFF;
  }
  const platform::win32::UniqueHandle processHandle(process.hProcess);
  const platform::win32::UniqueHandle threadHandle(process.hThread);
  AssignProcessToJobObject(job.get(), process.hProcess);
  ResumeThread(process.hThread);
  for (;;) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) ||
        accounting.ActiveProcesses == 0) {
      break;
    }
    Sleep(20);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return code;
}

// The walk, and whether the last of its processes ran to its end (it leaves the probe's mark).
bool WalkToTheEnd() {
  std::filesystem::remove(kProbeEndMark);
  RunLauncher("walk");
  return platform::FileExists(kProbeEndMark);
}

class UpdateCrashProbe : public testing::Test {
 protected:
  void Prepare() {
    std::filesystem::remove_all("C:\\Dezodivurov");
    drive_.CreateInstallRoot();
    const std::string probe =
        platform::ReadFileBytes(platform::ProgramFolder() + "rz_update_probe.exe");
    for (const std::string& entry : kEntries) {
      old_[entry] = entry == kLauncherFileName ? probe : entry + " 2.4\r\n";
      // Bytes after the end of a Windows program change nothing of how it runs.
      new_[entry] = entry == kLauncherFileName ? probe + "\r\n2,5\r\n" : entry + " 2.5\r\n";
      test::WriteBytes(kInstallRoot + entry, old_[entry]);
      test::WriteBytes(kUpdateFolder + entry, new_[entry]);
      test::Vouch(kUpdateFolder + entry);
    }
    SetEnvironmentVariableA("RZ_PROBE_RELEASE_KEY", test::ReleasePublicKey().c_str());
    std::string listing;
    for (const std::string& entry : kEntries) listing += entry + "\r\n";
    test::WriteBytes(kInstallRoot + ListingName(2), listing);
    test::WriteBytes(kSettingsFilePath, "[config]\r\ninstallType=2\r\nrelease=Estavel\r\n");
    SettingsFile settings(kSettingsFilePath, kBrazil);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeral, 2.4);
    settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, 2.5);
  }

  test::ScratchDrive drive_;
  std::map<std::string, std::string> old_;
  std::map<std::string, std::string> new_;
};

TEST_F(UpdateCrashProbe, EveryPointLeavesOneVersionWholeAndALauncher) {
  unsigned point = 1;
  unsigned restartedFromTheNewLauncher = 0;
  for (;; ++point) {
    SCOPED_TRACE("crash after file change " + std::to_string(point));
    Prepare();
    SetEnvironmentVariableA("RIZUVIVA_CRASH_AFTER_FILE_CHANGES", std::to_string(point).c_str());
    const bool ended = WalkToTheEnd();
    SetEnvironmentVariableA("RIZUVIVA_CRASH_AFTER_FILE_CHANGES", nullptr);
    if (ended) break;
    ASSERT_TRUE(platform::FileExists(kInstallRoot + kLauncherFileName));
    if (platform::FileExists(kInstallRoot + kLauncherFileName + ".new")) {
      // Killed before the new launcher was in its place: the old one is, and starts next time.
      ++restartedFromTheNewLauncher;
    }
    const bool journalLeft = platform::FileExists(kUpdateJournalPath);
    EXPECT_EQ(RunLauncher("recover"), 0u);
    SettingsFile settings(kSettingsFilePath, kBrazil);
    const bool committed = settings.ReadFloat(kConfigSection, kKeyVersaoGeral, 0) == 2.5;
    // Taken back, the prepared version is cancelled; cut short before the walk, it waits for the
    // next visit as it was.
    EXPECT_EQ(settings.ReadFloat(kConfigSection, kKeyVersaoGeralUp, 0),
              committed || !journalLeft ? 2.5 : 2.4);
    for (const std::string& entry : kEntries) {
      const std::string content = test::ReadBytes(kInstallRoot + entry);
      if (entry == kLauncherFileName) {
        EXPECT_TRUE(content == old_[entry] || content == new_[entry]);
      } else {
        EXPECT_EQ(content, committed ? new_[entry] : old_[entry]) << entry;
      }
    }
    EXPECT_FALSE(platform::FileExists(kUpdateJournalPath));
    if (HasFailure()) break;
  }
  EXPECT_GT(point, 10u);
  // The run that ends renamed the new launcher into the place from its restart: nothing running
  // had to be moved aside.
  EXPECT_EQ(test::ReadBytes(kInstallRoot + kLauncherFileName), new_[kLauncherFileName]);
  EXPECT_TRUE(!platform::DirectoryExists(kDiscardFolder) ||
              platform::ListFiles(kDiscardFolder).empty());
  std::cout << "crash points tried under Wine: " << point - 1
            << "; killed with the new launcher beside the old one: " << restartedFromTheNewLauncher
            << "\n";
}

}  // namespace
}  // namespace rz
