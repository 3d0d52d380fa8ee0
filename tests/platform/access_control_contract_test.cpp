// Who may change what lies in the install root, read back from the system: the access list on
// Windows (Wine keeps it), the permission bits on posix.
#include "platform/access_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "context/launcher.h"
#include "core/layout.h"
#include "platform/files.h"
#include "support/scratch_drive.h"
#include "support/test_launcher.h"
#include "system/install_root_access.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace rz {
namespace {

bool Has(const std::vector<platform::AccessEntry>& list, const std::string& account,
         const std::string& rights, bool inherited) {
  return std::any_of(list.begin(), list.end(), [&](const platform::AccessEntry& entry) {
    return entry.account == account && entry.rights == rights && entry.inherited == inherited;
  });
}

// What every account may do to a folder (as the drive's root hands down to new folders):
// the state of an installation made before the launcher protected its root.
void OpenToEveryone(const std::string& path) {
#ifdef _WIN32
  platform::GrantUsersModify(path);
#else
  chmod(platform::NativePath(path).c_str(), 0777);
#endif
}

TEST(AccessControlContract, AProtectedFolderIsTheAdministratorsAlone) {
  test::ScratchDrive drive;
  const std::string root = drive.Folder() + "Raiz\\";
  EXPECT_FALSE(platform::FolderIsProtected(root));  // not there yet
  platform::ProtectFolder(root);
  EXPECT_TRUE(platform::FolderIsProtected(root));
  EXPECT_FALSE(platform::UsersMayModify(root));
  const auto list = platform::ReadAccessList(root);
#ifdef _WIN32
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(Has(list, "SYSTEM", "full", false));
  EXPECT_TRUE(Has(list, "Administrators", "full", false));
  EXPECT_TRUE(Has(list, "Users", "read-execute", false));
#else
  EXPECT_TRUE(Has(list, "group", "read-execute", false));
  EXPECT_TRUE(Has(list, "others", "read-execute", false));
#endif

  // What is made inside afterwards only an administrator may have written.
  test::WriteBytes(root + "a.txt", "x");
  EXPECT_TRUE(platform::OnlyAdministratorsMayWrite(root + "a.txt"));

  // The folder that the users' programs write, and nothing above it.
  platform::GrantUsersModify(root + "SERVER\\ini\\");
  EXPECT_TRUE(platform::UsersMayModify(root + "SERVER\\ini\\"));
  EXPECT_FALSE(platform::UsersMayModify(root + "SERVER\\"));
  EXPECT_TRUE(platform::FolderIsProtected(root));
}

TEST(AccessControlContract, AFolderEveryoneMayChangeIsBroughtToTheList) {
  test::ScratchDrive drive;
  const std::string root = drive.Folder() + "Raiz\\";
  platform::MakeDirectories(root);
  test::WriteBytes(root + "a.txt", "x");
  OpenToEveryone(root);
#ifndef _WIN32
  chmod(platform::NativePath(root + "a.txt").c_str(), 0666);
  EXPECT_FALSE(platform::OnlyAdministratorsMayWrite(root + "a.txt"));
#endif
  EXPECT_FALSE(platform::FolderIsProtected(root));
  platform::ProtectFolder(root);
  EXPECT_TRUE(platform::FolderIsProtected(root));
  EXPECT_TRUE(platform::OnlyAdministratorsMayWrite(root + "a.txt"));
}

// Every visit of an installed machine brings the install root to its list and grants the folders
// the users' programs write: an installation made before, on which every account could change what
// the elevated launcher later trusts, is closed at its next visit.
TEST(AccessControlContract, AVisitProtectsTheInstallRootAndGrantsTheBackOfficeSettings) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  platform::MakeDirectories(kInstallRoot + "SERVER\\ini\\");
  OpenToEveryone(kInstallRoot);
  auto launcher = test::MakeTestLauncher(drive);
  ProtegerPastaDeInstalacao(*launcher);
  EXPECT_TRUE(platform::FolderIsProtected(kInstallRoot));
  EXPECT_TRUE(platform::UsersMayModify(kInstallRoot + "SERVER\\ini\\"));
  const auto log = test::LoggedMessages(*launcher);
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "Permissões de " + kInstallRoot +
                           " ajustadas: somente administradores alteram a instalação"),
            1);
  ProtegerPastaDeInstalacao(*launcher);  // nothing more to do, nothing more said
  EXPECT_EQ(test::LoggedMessages(*launcher).size(), log.size());
}

}  // namespace
}  // namespace rz
