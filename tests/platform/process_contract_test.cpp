// Starting, elevating and stopping programs, seen from the started program: the recording
// program (tests/support/record_call.cpp) writes down the command line and the arguments it
// got. The same tables run natively and under Wine; the raw command line can only be seen on
// Windows, where it is the text handed to CreateProcessW. Every program the launcher starts came
// with a release: the programs here lie in the install root, vouched for by the tests' signed
// manifest.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <atomic>
#include <optional>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/pinned_file.h"
#include "platform/program.h"
#include "support/recorded_call.h"
#include "support/release_signing.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/windows_integration.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix/host_path.h"
#endif

namespace rz {
namespace {

using Arguments = std::vector<std::string>;

class ProcessContract : public testing::Test {
 protected:
  ProcessContract() : launcher_(test::MakeTestLauncher(drive_)) { drive_.CreateInstallRoot(); }

  // A recording program at a path with blanks in it.
  std::string Recorder(const std::string& name = "record call.exe") {
    const std::string path = kInstallRoot + "rz test\\" + name;
    test::InstallRecorder(path);
    test::Vouch(path);
    return path;
  }

  void ExpectNothingLogged() {
    EXPECT_EQ(test::LoggedMessages(*launcher_), Arguments{});
    EXPECT_EQ(launcher_->state.statusText.Copy(), "");
  }

  test::ScratchDrive drive_;
  std::unique_ptr<Launcher> launcher_;
};

TEST_F(ProcessContract, ExecutarProcessoHandsOverTheParametersAsGiven) {
  const std::string recorder = Recorder();
  const struct {
    std::string parameters;
    Arguments arguments;
  } cases[] = {
      {"", {}},  // the command line still ends in the blank
      {"-cap", {"-cap"}},
      {" -s", {"-s"}},  // two blanks after the quoted path
      // Waiting: the program writes its record only after a pause, and it is there on return.
      {"--delay", {"--delay"}},
      // Nothing is quoted or escaped on the way: the program reads the text by Windows rules.
      {R"(x "C:\a b\c.7z" -o"C:\out dir" -y)", {"x", R"(C:\a b\c.7z)", R"(-oC:\out dir)", "-y"}},
      {R"(x -o"C:\Dezodivurov\PDV\" -y)", {"x", R"(-oC:\Dezodivurov\PDV" -y)"}},
      {R"(/S /D=C:\Program Files\Firebird)", {"/S", R"(/D=C:\Program)", R"(Files\Firebird)"}},
      {"São \"João ✓\"", {"São", "João ✓"}},
  };
  for (const int showMode : {0, 1}) {
    for (const auto& c : cases) {
      test::RemoveRecordedCall(recorder);
      EXPECT_TRUE(ExecutarProcesso(*launcher_, recorder, showMode, true, c.parameters))
          << c.parameters;
      const std::optional<test::RecordedCall> call = test::ReadRecordedCall(recorder);
      ASSERT_TRUE(call) << c.parameters << ": the call returned before the program ended";
      EXPECT_EQ(call->arguments, c.arguments) << c.parameters;
#ifdef _WIN32
      EXPECT_EQ(call->commandLine, "\"" + recorder + "\" " + c.parameters);
#endif
    }
  }
  ExpectNothingLogged();
}

TEST_F(ProcessContract, ExecutarProcessoWithoutWaitReturnsAndTheProgramRuns) {
  const std::string recorder = Recorder();
  EXPECT_TRUE(ExecutarProcesso(*launcher_, recorder, 0, false, "--delay"));
  EXPECT_TRUE(test::Eventually([&] { return test::ReadRecordedCall(recorder).has_value(); }));
  EXPECT_EQ(test::ReadRecordedCall(recorder)->arguments, Arguments{"--delay"});
}

TEST_F(ProcessContract, WhatCannotBeStartedIsFalseAndSilent) {
  const std::string notAProgram = kInstallRoot + "notes.exe";
  test::WriteBytes(notAProgram, "not a program\r\n");
  test::Vouch(notAProgram);
  const std::string cases[] = {
      kInstallRoot + "missing.exe",
      kInstallRoot + "missing folder\\x.exe",
      drive_.Folder() + "missing.exe",
      notAProgram,
  };
  for (const std::string& program : cases) {
    EXPECT_FALSE(ExecutarProcesso(*launcher_, program, 1, true, "")) << program;
    EXPECT_FALSE(ExecutarComoAdmin(*launcher_, platform::DesktopWindowHandle(), program, ""))
        << program;
  }
  // A folder is no program either (the shell would open it in a window instead).
  EXPECT_FALSE(ExecutarProcesso(*launcher_, drive_.Folder(), 1, true, ""));
  platform::MakeDirectories(kInstallRoot + "rz folder.exe\\");
  EXPECT_FALSE(ExecutarProcesso(*launcher_, kInstallRoot + "rz folder.exe", 1, true, ""));
  ExpectNothingLogged();
}

TEST_F(ProcessContract, ExecutarComoAdminStartsWithoutWaiting) {
  const struct {
    const char* name;
    std::string parameters;
    Arguments arguments;
  } cases[] = {
      {"no parameters.exe", "", {}},
      {"restart.exe", "-cap", {"-cap"}},
      {"moved.exe", "-cup", {"-cup"}},
      {"spaced.exe", R"(-a "b c")", {"-a", "b c"}},
  };
  for (const auto& c : cases) {
    const std::string recorder = Recorder(c.name);
    EXPECT_TRUE(
        ExecutarComoAdmin(*launcher_, platform::DesktopWindowHandle(), recorder, c.parameters))
        << c.name;
    ASSERT_TRUE(test::Eventually([&] { return test::ReadRecordedCall(recorder).has_value(); }))
        << c.name;
    const test::RecordedCall call = *test::ReadRecordedCall(recorder);
    EXPECT_EQ(call.arguments, c.arguments) << c.name;
#ifdef _WIN32
    // The shell quotes the program; no parameter text at all leaves nothing after it.
    if (c.parameters.empty()) {
      EXPECT_EQ(call.commandLine, "\"" + recorder + "\"");
    }
#endif
  }
  ExpectNothingLogged();
}

// Every program starts in its own folder, never in the launcher's current folder (at a first
// start the download folder, where any account may put libraries that Windows would load from
// there into the elevated program).
TEST_F(ProcessContract, ProgramsStartInTheirOwnFolder) {
  const std::string recorder = Recorder("in its folder.exe");
  const std::string folder = kInstallRoot + "rz test";
  const auto startedIn = [&](const char* how) {
    const auto recorded = test::RecordedFolder(recorder);
    if (!recorded) return testing::AssertionFailure() << how << ": not started";
    std::error_code error;
    if (std::filesystem::equivalent(*recorded, platform::NativePath(folder), error)) {
      return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << how << ": started in " << *recorded;
  };
  ASSERT_TRUE(ExecutarProcesso(*launcher_, recorder, 0, true, ""));
  EXPECT_TRUE(startedIn("ExecutarProcesso"));
  test::RemoveRecordedCall(recorder);
  ASSERT_TRUE(ExecutarProcessoAteOFim(*launcher_, recorder, 0, ""));
  EXPECT_TRUE(startedIn("ExecutarProcessoAteOFim"));
  test::RemoveRecordedCall(recorder);
  ASSERT_TRUE(ExecutarComoAdmin(*launcher_, platform::DesktopWindowHandle(), recorder, ""));
  ASSERT_TRUE(test::Eventually([&] { return test::ReadRecordedCall(recorder).has_value(); }));
  EXPECT_TRUE(test::Eventually([&] { return static_cast<bool>(startedIn("ExecutarComoAdmin")); }))
      << startedIn("ExecutarComoAdmin");
}

#ifdef _WIN32
// Once restricted, the system's library search takes a library named bare from the system folder
// only, never from the program's own folder (a first start's download folder).
TEST_F(ProcessContract, TheLibrarySearchLeavesTheProgramsFolderOut) {
  int exitCode = -1;
  ASSERT_TRUE(
      platform::StartProcess("\"" + platform::ProgramFolder() + "rz_library_search_probe.exe\"", 0,
                             true, nullptr, &exitCode));
  EXPECT_EQ(exitCode, 0) << "1: the library beside the program still loads; 2: it never loaded";
}
#endif

// What starts is the file that was checked, held pinned from the check to the start: Windows lets
// nobody replace it meanwhile, and on posix the start goes through the open file, so a program put
// under its name after the check never runs.
TEST_F(ProcessContract, WhatStartsIsTheFileThatWasChecked) {
  const std::string recorder = Recorder();
  const std::string other = kInstallRoot + "rz test\\other.exe";
  for (const bool elevated : {false, true}) {
    test::WriteBytes(other, "#!/bin/sh\necho ran > \"$0.ran\"\n");
    std::optional<platform::PinnedFile> pinned(std::in_place, recorder);
    bool swapped = true;
    try {
      platform::RenameFileReplacing(other, recorder);
    } catch (const platform::OsError&) {
      swapped = false;
    }
#ifdef _WIN32
    EXPECT_FALSE(swapped) << "a file held for its start was overwritten";
#else
    EXPECT_TRUE(swapped);
#endif
    const bool started =
        elevated
            ? platform::StartElevated(platform::DesktopWindowHandle(), recorder, "-x", &*pinned)
            : platform::StartProcess("\"" + recorder + "\" -x", 0, true, &*pinned);
    EXPECT_TRUE(started) << elevated;
    EXPECT_TRUE(test::Eventually([&] {
      return test::ReadRecordedCall(recorder).has_value() ||
             test::ReadRecordedCall(recorder + " (deleted)").has_value();
    })) << elevated;
    EXPECT_FALSE(platform::FileExists(recorder + ".ran")) << elevated;
    pinned.reset();
    test::InstallRecorder(recorder);
    for (const char* suffix : {".calls", " (deleted).calls"}) {
      if (platform::FileExists(recorder + suffix)) platform::RemoveFile(recorder + suffix);
    }
  }
}

TEST_F(ProcessContract, EncerrarProcessosPorNomeStopsEveryProcessOfThatImage) {
  static std::atomic<int> counter{0};
  const std::string stopName = "rz stop " + std::to_string(counter++) + ".exe";
  const std::string keepName = "rz keep " + std::to_string(counter++) + ".exe";
  const std::string stop = Recorder(stopName);
  const std::string keep = Recorder(keepName);
  ASSERT_TRUE(ExecutarProcesso(*launcher_, stop, 0, false, "--hold"));
  ASSERT_TRUE(ExecutarProcesso(*launcher_, stop, 0, false, "--hold"));
  ASSERT_TRUE(ExecutarProcesso(*launcher_, keep, 0, false, "--hold"));
  ASSERT_TRUE(test::Eventually([&] {
    return platform::RunningProcessCount(stopName) == 2 &&
           platform::RunningProcessCount(keepName) == 1;
  }));

  // The image name matches without regard to case.
  std::string shouted = stopName;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EncerrarProcessosPorNome(*launcher_, shouted);
  EXPECT_TRUE(test::Eventually([&] { return platform::RunningProcessCount(stopName) == 0; }));
  EXPECT_EQ(platform::RunningProcessCount(keepName), 1);

  EncerrarProcessosPorNome(*launcher_, keepName);
  EXPECT_TRUE(test::Eventually([&] { return platform::RunningProcessCount(keepName) == 0; }));
  ExpectNothingLogged();
}

#ifndef _WIN32
// The suite's programs are scripts on posix: they answer to their own file name, not to their
// interpreter's.
TEST_F(ProcessContract, AScriptIsStoppedByItsOwnName) {
  const std::string script = kInstallRoot + "rz script.exe";
  test::WriteBytes(script, "#!/bin/sh\nwhile :; do sleep 1; done\n");
  ASSERT_EQ(chmod(platform::posix::HostPath(script).c_str(), 0755), 0);
  test::Vouch(script);
  ASSERT_TRUE(ExecutarProcesso(*launcher_, script, 0, false, ""));
  ASSERT_TRUE(test::Eventually([] { return platform::RunningProcessCount("RZ SCRIPT.EXE") == 1; }));
  EncerrarProcessosPorNome(*launcher_, "rz script.exe");
  EXPECT_TRUE(test::Eventually([] { return platform::RunningProcessCount("rz script.exe") == 0; }));
}

// Each drive C is a machine of its own: a program of the same name running for another drive C
// is neither counted nor stopped here.
TEST_F(ProcessContract, AProgramOfAnotherDriveCIsAnotherMachines) {
  const std::string script = kInstallRoot + "rz other.exe";
  test::WriteBytes(script, "#!/bin/sh\nwhile :; do sleep 1; done\n");
  const std::string host = platform::posix::HostPath(script);
  ASSERT_EQ(chmod(host.c_str(), 0755), 0);
  test::Vouch(script);
  std::string drive = "RIZUVIVA_DRIVE_C=/tmp/rz-another-machine";
  std::string path = "PATH=/usr/bin:/bin";
  char* const environment[] = {drive.data(), path.data(), nullptr};
  const pid_t other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    execle(host.c_str(), host.c_str(), static_cast<char*>(nullptr), environment);
    _exit(127);
  }
  // Whatever the outcome, neither program outlives the test.
  struct Cleanup {
    pid_t other;
    ~Cleanup() {
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
      platform::ForceStopProcesses("rz other.exe");
    }
  } cleanup{other};
  ASSERT_TRUE(ExecutarProcesso(*launcher_, script, 0, false, ""));
  ASSERT_TRUE(test::Eventually([] { return platform::RunningProcessCount("rz other.exe") == 1; }));
  EncerrarProcessosPorNome(*launcher_, "rz other.exe");
  EXPECT_TRUE(test::Eventually([] { return platform::RunningProcessCount("rz other.exe") == 0; }));
  EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other machine's program was stopped";
}
#endif

}  // namespace
}  // namespace rz
