#pragma once

#include <string>
#include <vector>

// Who may change what lies in the install root. The launcher runs elevated and trusts what it
// finds there (its own file, the client libraries, the journal, the deployment file), so only
// the system and the administrators may write there; every other account reads and runs. On
// Windows these are access lists; on posix the twin keeps the same rule with the owner's write
// permission alone.
namespace rz::platform {

// Gives the folder (created with its parents when missing) the install root's access list:
// SYSTEM and Administrators full control, Users read and execute, nothing inherited from the
// folders above, and everything below inheriting it. On posix the folder and everything below it
// lose the write permission of group and others. Throws OsError.
void ProtectFolder(const std::string& folder);

// Whether the folder has that list: no account but the system and the administrators (and this
// process's own, when it runs with their rights) allowed to write, by an entry of its own or one
// handed down. A missing folder is not protected. (Wine keeps an access list only as the
// permission bits of the file: the owner's, and everybody's.)
bool FolderIsProtected(const std::string& folder);

// Lets Users also change what lies in the folder (Modify, inherited below it; on posix the
// folder becomes writable by all). Throws OsError.
void GrantUsersModify(const std::string& folder);
bool UsersMayModify(const std::string& folder);

// Whether only an administrator can have written the file as it is: its owner is the system, the
// administrators or (when this process runs with the administrators' rights) the account this
// process runs as, and no other account may write, delete or re-permission it. A missing file, a
// link or a folder gives false.
bool OnlyAdministratorsMayWrite(const std::string& path);

// The entries of a file's or folder's access list, for the tests that read it back: the account
// ("SYSTEM", "Administrators", "Users", or a SID; on posix "owner", "group", "others"), the
// rights ("full", "modify", "read-execute", "read", or the mask in hex) and whether the entry was
// inherited. Throws OsError.
struct AccessEntry {
  std::string account;
  std::string rights;
  bool inherited = false;
};
std::vector<AccessEntry> ReadAccessList(const std::string& path);

}  // namespace rz::platform
