// Who may change what lies in the install root, read back from the system: the access list on
// Windows (Wine keeps it), the permission bits on posix.
#include "platform/access_control.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "context/launcher.h"
#include "core/layout.h"
#include "platform/files.h"
#include "support/scratch_drive.h"
#include "support/skip.h"
#include "support/test_launcher.h"
#include "system/install_root_access.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: the access-control header builds on its types.
#include <aclapi.h>

#include "platform/win32/wide.h"
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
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
  const std::wstring wide = platform::win32::Wide(path);
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  ASSERT_TRUE(CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size));
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = GENERIC_ALL;
  entry.grfAccessMode = GRANT_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(everyone);
  PACL acl = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &entry, nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(SetNamedSecurityInfoW(const_cast<LPWSTR>(wide.c_str()), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
  LocalFree(acl);
#else
  chmod(platform::NativePath(path).c_str(), 0777);
#endif
}

#ifdef _WIN32
// Wine keeps an access list only as the permission bits of the file (the owner's, everybody's):
// it can show who may write, not a grant to the Users group.
bool KeepsAccessLists() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
}
#endif

TEST(AccessControlContract, AProtectedFolderIsTheAdministratorsAlone) {
  test::ScratchDrive drive;
  const std::string root = drive.Folder() + "Raiz\\";
  EXPECT_FALSE(platform::FolderIsProtected(root));  // not there yet
  platform::ProtectFolder(root);
  EXPECT_TRUE(platform::FolderIsProtected(root));
  EXPECT_TRUE(platform::TreeIsProtected(root, {}));
  const auto list = platform::ReadAccessList(root);
#ifdef _WIN32
  EXPECT_TRUE(Has(list, "SYSTEM", "full", false));
  if (KeepsAccessLists()) {
    EXPECT_EQ(list.size(), 3u);
    EXPECT_TRUE(Has(list, "Administrators", "full", false));
    EXPECT_TRUE(Has(list, "Users", "read-execute", false));
  }
  // Nobody else may more than read and run what lies there.
  for (const auto& entry : list) {
    if (entry.rights == "full" || entry.rights == "modify") {
      EXPECT_TRUE(entry.account == "SYSTEM" || entry.account == "Administrators" ||
                  entry.account.rfind("S-1-5-21-", 0) == 0)  // this process's administrator
          << entry.account;
    }
  }
#else
  EXPECT_TRUE(Has(list, "group", "read-execute", false));
  EXPECT_TRUE(Has(list, "others", "read-execute", false));
#endif

  // What is made inside afterwards only an administrator may have written.
  test::WriteBytes(root + "a.txt", "x");
  EXPECT_TRUE(platform::OnlyAdministratorsMayWrite(root + "a.txt"));

  // The one file whose contents the users' programs write, and nothing of its folder.
  const std::string settings = root + "SERVER\\ini\\com.ini";
  test::WriteBytes(settings, "[Conexao]\r\n");
  EXPECT_FALSE(platform::UsersMayWriteContents(settings));
  platform::GrantUsersWriteContents(settings);
#ifdef _WIN32
  if (KeepsAccessLists())
#endif
  {
    EXPECT_TRUE(platform::UsersMayWriteContents(settings));
    EXPECT_FALSE(platform::TreeIsProtected(root, {}));  // the grant is one the tree allows by name
  }
  EXPECT_TRUE(platform::FolderIsProtected(root + "SERVER\\ini\\"));
  EXPECT_TRUE(platform::TreeIsProtected(root, {settings}));
  EXPECT_THROW(platform::GrantUsersWriteContents(root + "SERVER\\ini\\"), platform::OsError);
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
  // The back office's settings exist from now on, their contents the users' to change.
  EXPECT_TRUE(platform::FileExists(kInstallRoot + "SERVER\\ini\\com.ini"));
#ifdef _WIN32
  if (KeepsAccessLists())
#endif
  {
    EXPECT_TRUE(platform::UsersMayWriteContents(kInstallRoot + "SERVER\\ini\\com.ini"));
  }
  EXPECT_TRUE(platform::FolderIsProtected(kInstallRoot + "SERVER\\ini\\"));
  const auto log = test::LoggedMessages(*launcher);
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "Permissões de " + kInstallRoot +
                           " ajustadas: somente administradores alteram a instalação"),
            1);
  ProtegerPastaDeInstalacao(*launcher);  // nothing more to do, nothing more said
  EXPECT_EQ(test::LoggedMessages(*launcher).size(), log.size());
}

// An installation made while the root was open to every account: folders and files below that
// another account made and may still change. The visit brings every one of them to the root's
// list, not the root alone; on posix the twin also takes over what another account owns.
TEST(AccessControlContract, AVisitBringsEveryEntryBelowTheRootToItsList) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  for (const char* file :
       {"Update\\Dependencias\\Script.fsql", "PDV\\x.dll", "SERVER\\ini\\com.ini"}) {
    test::WriteBytes(kInstallRoot + file, "de outra conta");
  }
  auto launcher = test::MakeTestLauncher(drive);
  ProtegerPastaDeInstalacao(*launcher);  // the root is protected; what lies below is opened next
  const size_t before = test::LoggedMessages(*launcher).size();
  for (const char* folder : {"Update\\", "Update\\Dependencias\\", "SERVER\\ini\\"}) {
    OpenToEveryone(kInstallRoot + folder);
  }
  OpenToEveryone(kInstallRoot + "PDV\\x.dll");
#ifndef _WIN32
  // Made by another account: nobody (65534) owns them (only root can give files away), a link
  // to a folder outside the root among them.
  ASSERT_EQ(symlink(platform::NativePath(drive.Folder()).c_str(),
                    (platform::NativePath(kInstallRoot) + "/PDV/fora").c_str()),
            0);
  // The root itself too, its permission bits those of a protected folder: only its owner says
  // it is not the administrators'.
  for (const char* entry : {".", "Update", "Update/Dependencias", "Update/Dependencias/Script.fsql",
                            "PDV/x.dll", "PDV/fora"}) {
    if (geteuid() != 0) break;
    ASSERT_EQ(lchown((platform::NativePath(kInstallRoot) + "/" + entry).c_str(), 65534, 65534), 0)
        << entry;
  }
  // A program of that account's that runs as its owner, whoever that comes to be.
  ASSERT_EQ(chmod((platform::NativePath(kInstallRoot) + "/PDV/x.dll").c_str(), 04777), 0);
#endif
  const std::vector<std::string> userFiles = {kInstallRoot + "SERVER\\ini\\com.ini"};
  EXPECT_FALSE(platform::TreeIsProtected(kInstallRoot, userFiles));
  ProtegerPastaDeInstalacao(*launcher);
  EXPECT_TRUE(platform::TreeIsProtected(kInstallRoot, userFiles));
  for (const char* entry : {"Update\\", "Update\\Dependencias\\", "SERVER\\ini\\"}) {
    EXPECT_TRUE(platform::FolderIsProtected(kInstallRoot + entry)) << entry;
  }
  for (const char* file : {"Update\\Dependencias\\Script.fsql", "PDV\\x.dll"}) {
    EXPECT_TRUE(platform::OnlyAdministratorsMayWrite(kInstallRoot + file)) << file;
  }
#ifdef _WIN32
  if (KeepsAccessLists())
#endif
  {
    EXPECT_TRUE(platform::UsersMayWriteContents(userFiles.front()));
  }
#ifndef _WIN32
  struct stat info {};
  for (const char* entry : {".", "Update", "PDV/fora", "PDV/x.dll"}) {
    ASSERT_EQ(lstat((platform::NativePath(kInstallRoot) + "/" + entry).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid()) << entry;
  }
  // Taken over, it is no program that runs as the administrator.
  ASSERT_EQ(lstat((platform::NativePath(kInstallRoot) + "/PDV/x.dll").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
#endif
  const auto log = test::LoggedMessages(*launcher);
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back(), "Permissões de " + kInstallRoot +
                            " ajustadas: somente administradores alteram a instalação");
}

#ifndef _WIN32
// The account that owned the tree keeps changing it while the repair runs: it marks its program
// as one that runs as its owner, again and again. Whatever the order of the two, the program
// ends the administrator's and is no program that runs as the administrator; the repair changes
// each entry through the entry itself, so the account's last word before it lost the entry is
// never put back.
TEST(AccessControlContract, ARepairRacedByTheOldOwnerLeavesNoProgramThatRunsAsTheAdministrator) {
  if (geteuid() != 0) RZ_SKIP() << "only root can hand files to another account";
  test::ScratchDrive drive;
  const std::string root = drive.Folder() + "Raiz\\";
  test::WriteBytes(root + "PDV\\x.dll", "de outra conta");
  const std::string host = platform::NativePath(root);
  for (const std::string& entry : {host, host + "/PDV", host + "/PDV/x.dll"}) {
    ASSERT_EQ(lchown(entry.c_str(), 65534, 65534), 0) << entry;
    ASSERT_EQ(chmod(entry.c_str(), 0777), 0) << entry;
  }
  // Every folder on the way must let that account through.
  for (std::string up = host; up.size() > 1; up = up.substr(0, up.rfind('/'))) {
    struct stat info {};
    if (stat(up.c_str(), &info) == 0) chmod(up.c_str(), (info.st_mode & 07777) | 0005);
  }
  const std::string program = host + "/PDV/x.dll";
  const pid_t account = fork();
  ASSERT_GE(account, 0);
  if (account == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    for (;;) chmod(program.c_str(), 04777);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  platform::ProtectTree(root, {});
  kill(account, SIGKILL);
  waitpid(account, nullptr, 0);
  struct stat info {};
  ASSERT_EQ(lstat(program.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 07000, 0u) << std::oct << (info.st_mode & 07777);
  EXPECT_TRUE(platform::TreeIsProtected(root, {}));
}
#endif

}  // namespace
}  // namespace rz
