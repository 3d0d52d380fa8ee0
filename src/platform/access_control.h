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

// Lets Users change the contents of one file (write and append its data), and nothing else: not
// its name, its access list or its owner, and nothing of the folder it lies in, so that no
// account can put a link or another file in its place. On posix the file becomes writable by all
// and its folder stays as it is. A file that is not there, is a link or has another name (a hard
// link) is refused. Throws OsError.
void GrantUsersWriteContents(const std::string& file);
bool UsersMayWriteContents(const std::string& file);

// Whether the whole tree below root is the administrators': root protected (FolderIsProtected)
// and owned by them, and every folder and file below owned by the system, the administrators or
// this elevated process's account, with no other account allowed to write, except the contents of
// userFiles (GrantUsersWriteContents). Links below root are not followed and not looked at: every
// operation refuses them. A missing root is not protected.
bool TreeIsProtected(const std::string& root, const std::vector<std::string>& userFiles);

// Brings the tree to that: root protected, then every folder and file below taken over by the
// administrators and given back to what root hands down (on Windows: owner Administrators, no entry
// of its own; on posix: owner this process's account, no write for group and others), then the
// grant on userFiles that exist. Links are not followed. Throws OsError.
void ProtectTree(const std::string& root, const std::vector<std::string>& userFiles);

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
