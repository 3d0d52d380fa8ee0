// The desktop folder, the shortcuts on it and the input block, natively and under Wine. Under
// Wine the desktop is the prefix user's own; each test removes the shortcuts it wrote.
#include "platform/shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/files.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/windows_integration.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <stdlib.h>
#include <unistd.h>

#include "platform/posix/host_path.h"
#endif

namespace rz {
namespace {

#ifndef _WIN32
// Sets or clears an environment variable for one test and puts the old value back.
class EnvironmentOverride {
 public:
  EnvironmentOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~EnvironmentOverride() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(ShellContract, DesktopFolderOfTheUser) {
  test::ScratchDrive drive;
  const std::string home = platform::posix::HostPath(drive.Folder() + "home");
  const std::string desktop = platform::posix::HostPath(drive.Folder() + "Área de Trabalho");
  test::WriteBytes(drive.Folder() + "home\\user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Mesa\"\n");
  const EnvironmentOverride homeOverride("HOME", home.c_str());
  const EnvironmentOverride config("XDG_CONFIG_HOME", home.c_str());
  const bool xdgUserDir = platform::FileExists("Z:\\usr\\bin\\xdg-user-dir");
  const struct {
    const char* what;
    std::optional<std::string> xdgDesktopDir;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {"named by the environment", desktop, {}, drive.Folder() + "Área de Trabalho"},
      {"a trailing separator dropped", desktop + "/", {}, drive.Folder() + "Área de Trabalho"},
      {"the user's folder settings",
       {},
       {},
       drive.Folder() + (xdgUserDir ? "home\\Mesa" : "home\\Desktop")},
      {"a relative name is no answer",
       "Desktop",
       {},
       drive.Folder() + (xdgUserDir ? "home\\Mesa" : "home\\Desktop")},
      {"no xdg-user-dir", {}, "/nonexistent", drive.Folder() + "home\\Desktop"},
  };
  for (const auto& c : cases) {
    const EnvironmentOverride xdg("XDG_DESKTOP_DIR",
                                  c.xdgDesktopDir ? c.xdgDesktopDir->c_str() : nullptr);
    const EnvironmentOverride path("PATH", c.path ? c.path->c_str() : getenv("PATH"));
    EXPECT_EQ(ObterPastaDesktop(), c.expected) << c.what;
  }
}
#endif

// Each test writes its shortcuts into a desktop of its own on posix and into the one desktop
// under Wine, under names no other test uses.
class ShortcutContract : public testing::Test {
 protected:
  ShortcutContract() {
#ifndef _WIN32
    platform::MakeDirectories(drive_.Folder() + "Desktop");
    desktop_.emplace("XDG_DESKTOP_DIR",
                     platform::posix::HostPath(drive_.Folder() + "Desktop").c_str());
#endif
  }
  ~ShortcutContract() override {
    for (const std::string& path : written_) {
      if (platform::FileExists(path)) platform::RemoveFile(path);
    }
  }

  std::string UniqueName(const std::string& base) {
    static std::atomic<int> counter{0};
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    const std::string name = base + " " + std::to_string(process) + "-" + std::to_string(counter++);
    written_.push_back(ObterPastaDesktop() + "\\" + platform::ShortcutFileName(name));
    return name;
  }

  test::ScratchDrive drive_;
  std::vector<std::string> written_;
#ifndef _WIN32
  std::optional<EnvironmentOverride> desktop_;
#endif
};

TEST_F(ShortcutContract, DesktopFolderExists) {
  const std::string desktop = ObterPastaDesktop();
  ASSERT_FALSE(desktop.empty());
  EXPECT_NE(desktop.back(), '\\');
  EXPECT_TRUE(platform::DirectoryExists(desktop)) << desktop;
}

TEST_F(ShortcutContract, CriarAtalhoWritesOnceAndNeverReplaces) {
  const std::unique_ptr<Launcher> launcher = test::MakeTestLauncher(drive_);
  const std::string pdv = drive_.Folder() + "Dezodivurov\\PDV\\PDV.exe";
  const std::string manager = drive_.Folder() + "Dezodivurov\\NorvaManager.exe";
  test::WriteBytes(pdv, "x");
  test::WriteBytes(manager, "x");
  const struct {
    std::string target;
    std::string description;
    std::string workingFolder;
  } cases[] = {
      {pdv, "Rizuviva PDV", drive_.Folder() + "Dezodivurov\\PDV\\"},
      {manager, "Retaguarda: gestão da loja", drive_.Folder() + "Dezodivurov\\"},
  };
  for (const auto& c : cases) {
    const std::string name = UniqueName("rz atalho");
    const std::string path = ObterPastaDesktop() + "\\" + platform::ShortcutFileName(name);
    EXPECT_TRUE(CriarAtalho(*launcher, c.target, name, c.description)) << c.target;
    ASSERT_TRUE(platform::FileExists(path)) << path;
    const platform::ShortcutFields fields = platform::ReadShortcut(path);
    EXPECT_EQ(fields.target, c.target);
    EXPECT_EQ(fields.description, c.description);
    EXPECT_EQ(fields.workingFolder, c.workingFolder);

    // A second shortcut of that name, whatever it points to, leaves the first as it was.
    const std::string bytes = platform::ReadFileBytes(path);
    EXPECT_FALSE(CriarAtalho(*launcher, manager, name, "outro"));
    EXPECT_FALSE(CriarAtalho(*launcher, c.target, name, c.description));
    EXPECT_EQ(platform::ReadFileBytes(path), bytes);
  }
  EXPECT_EQ(test::LoggedMessages(*launcher), std::vector<std::string>{});
}

TEST_F(ShortcutContract, WriteShortcutDoesNotReplaceAnyFile) {
  const std::string name = UniqueName("rz not a shortcut");
  const std::string path = ObterPastaDesktop() + "\\" + platform::ShortcutFileName(name);
  test::WriteBytes(path, "anything");
  EXPECT_FALSE(platform::WriteShortcut(path, {"d", drive_.Folder() + "x.exe", drive_.Folder()}));
  EXPECT_EQ(platform::ReadFileBytes(path), "anything");
  // A folder that does not exist: the save fails.
  EXPECT_FALSE(
      platform::WriteShortcut(drive_.Folder() + "no folder\\x" + platform::ShortcutFileName("x"),
                              {"d", drive_.Folder() + "x.exe", drive_.Folder()}));
}

TEST(InputContract, BloquearEntradaOnAWorkerReportsNothing) {
  test::ScratchDrive drive;
  const std::unique_ptr<Launcher> launcher = test::MakeTestLauncher(drive);
  // The block ends with the thread that set it.
  std::thread worker([&] { BloquearEntrada(*launcher); });
  worker.join();
  EXPECT_EQ(test::LoggedMessages(*launcher), std::vector<std::string>{});
  EXPECT_EQ(launcher->state.statusText.Copy(), "");
}

}  // namespace
}  // namespace rz
