#include "platform/access_control.h"

#include <windows.h>
// windows.h first: the access-control headers build on its types.
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/tree_walk.h"
#include "platform/unicode.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::ThrowLastError;
using win32::UniqueHandle;
using win32::Wide;

// What a folder's or a file's access list hands out besides reading and running.
constexpr ACCESS_MASK kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                     FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
// What Users may do to the file whose contents they own: write and append its data; the EA and
// attribute rights that come with a write on file systems that keep only permission bits are no
// way to another name or another owner.
constexpr ACCESS_MASK kContentRights = FILE_WRITE_DATA | FILE_APPEND_DATA;
constexpr ACCESS_MASK kUserFileRights =
    kContentRights | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | GENERIC_WRITE;
// Explorer's "Modify" and "Read & execute".
constexpr ACCESS_MASK kModify = 0x1301BF;
constexpr ACCESS_MASK kReadExecute = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <typename T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

using Sid = std::vector<BYTE>;

Sid WellKnown(WELL_KNOWN_SID_TYPE type) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  Sid sid(size);
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) ThrowLastError("CreateWellKnownSid");
  sid.resize(size);
  return sid;
}

Sid FromText(const wchar_t* text) {
  PSID raw = nullptr;
  if (!ConvertStringSidToSidW(text, &raw)) ThrowLastError("ConvertStringSidToSidW");
  const LocalMemory<void> owned(raw);
  const DWORD size = GetLengthSid(raw);
  const auto* bytes = static_cast<const BYTE*>(raw);
  return Sid(bytes, bytes + size);
}

// The account this process runs as.
Sid ProcessUser() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) ThrowLastError("token");
  const UniqueHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    ThrowLastError("token");
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const BYTE*>(sid);
  return Sid(bytes, bytes + GetLengthSid(sid));
}

bool Same(PSID a, const Sid& b) { return EqualSid(a, const_cast<BYTE*>(b.data())) != FALSE; }

bool OneOf(PSID sid, const std::vector<Sid>& accounts) {
  for (const Sid& account : accounts) {
    if (Same(sid, account)) return true;
  }
  return false;
}

// Whether this process runs with the administrators' rights (an elevated token).
bool RunsAsAdministrator() {
  const Sid administrators = WellKnown(WinBuiltinAdministratorsSid);
  BOOL member = FALSE;
  return CheckTokenMembership(nullptr, const_cast<BYTE*>(administrators.data()), &member) && member;
}

// The system, the administrators, the account that installs Windows' own files, and the account
// this process runs as when it runs with the administrators' rights (what it creates is its own).
std::vector<Sid> Administrators() {
  std::vector<Sid> accounts = {
      WellKnown(WinLocalSystemSid), WellKnown(WinBuiltinAdministratorsSid),
      FromText(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464")};
  if (RunsAsAdministrator()) accounts.push_back(ProcessUser());
  return accounts;
}

struct Security {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  LocalMemory<void> descriptor;
};

Security ReadSecurity(const std::string& path, SECURITY_INFORMATION what) {
  Security security;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result =
      GetNamedSecurityInfoW(Wide(path).c_str(), SE_FILE_OBJECT, what, &security.owner, nullptr,
                            &security.dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    ThrowLastError(path);
  }
  security.descriptor.reset(descriptor);
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &security.control, &revision);
  return security;
}

// Calls visit(sid, mask, flags) for every entry that allows something.
template <typename Visit>
void ForEachAllowed(PACL dacl, Visit visit) {
  if (dacl == nullptr) return;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    visit(reinterpret_cast<PSID>(&ace->SidStart), ace->Mask, header->AceFlags);
  }
}

// Whether an account outside trusted may write beyond allowed, by an entry on the object or one
// handed down.
bool OthersMayWriteBeyond(PACL dacl, const std::vector<Sid>& trusted, ACCESS_MASK allowed) {
  if (dacl == nullptr) return true;  // no list at all: everybody may do everything
  bool others = false;
  ForEachAllowed(dacl, [&](PSID sid, ACCESS_MASK mask, BYTE /*flags*/) {
    if ((mask & kWriteRights & ~allowed) != 0 && !OneOf(sid, trusted)) others = true;
  });
  return others;
}

bool OthersMayWrite(PACL dacl, const std::vector<Sid>& trusted) {
  return OthersMayWriteBeyond(dacl, trusted, 0);
}

void SetDacl(const std::string& path, PACL acl, SECURITY_INFORMATION what) {
  const DWORD result = SetNamedSecurityInfoW(const_cast<LPWSTR>(Wide(path).c_str()), SE_FILE_OBJECT,
                                             what, nullptr, nullptr, acl, nullptr);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    ThrowLastError(path);
  }
}

EXPLICIT_ACCESS_W Entry(const Sid& sid, ACCESS_MASK rights) {
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = rights;
  entry.grfAccessMode = SET_ACCESS;
  entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  entry.Trustee.ptstrName = reinterpret_cast<LPWSTR>(const_cast<BYTE*>(sid.data()));
  return entry;
}

LocalMemory<ACL> NewAcl(std::vector<EXPLICIT_ACCESS_W>& entries) {
  PACL acl = nullptr;
  const DWORD result =
      SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    ThrowLastError("SetEntriesInAclW");
  }
  return LocalMemory<ACL>(acl);
}

std::string RightsText(ACCESS_MASK mask) {
  if ((mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS || (mask & GENERIC_ALL) != 0) return "full";
  if ((mask & kModify) == kModify) return "modify";
  if ((mask & kReadExecute) == kReadExecute) return "read-execute";
  if ((mask & FILE_GENERIC_READ) == FILE_GENERIC_READ) return "read";
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(mask));
  return text;
}

std::string AccountText(PSID sid) {
  if (Same(sid, WellKnown(WinLocalSystemSid))) return "SYSTEM";
  if (Same(sid, WellKnown(WinBuiltinAdministratorsSid))) return "Administrators";
  if (Same(sid, WellKnown(WinBuiltinUsersSid))) return "Users";
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  const LocalMemory<wchar_t> owned(text);
  return Narrow(text);
}

}  // namespace

void ProtectFolder(const std::string& folder) {
  MakeDirectories(folder);
  const Sid system = WellKnown(WinLocalSystemSid);
  const Sid administrators = WellKnown(WinBuiltinAdministratorsSid);
  const Sid users = WellKnown(WinBuiltinUsersSid);
  std::vector<EXPLICIT_ACCESS_W> entries = {Entry(system, FILE_ALL_ACCESS),
                                            Entry(administrators, FILE_ALL_ACCESS),
                                            Entry(users, kReadExecute)};
  const LocalMemory<ACL> acl = NewAcl(entries);
  // A folder that an account created itself stays that account's to re-permission; the
  // administrators take it over first, where this process may (an elevated one may), so that the
  // old owner cannot put an entry back between the list and the owner.
  SetNamedSecurityInfoW(
      const_cast<LPWSTR>(Wide(folder).c_str()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
      reinterpret_cast<PSID>(const_cast<BYTE*>(administrators.data())), nullptr, nullptr, nullptr);
  // Windows hands the new inheritable entries down to everything already below the folder.
  SetDacl(folder, acl.get(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION);
}

bool FolderIsProtected(const std::string& folder) {
  if (!DirectoryExists(folder)) return false;
  try {
    // Inheritance from the drive's root would show as its entries ("Authenticated Users" may
    // modify): the entries say all.
    const Security security = ReadSecurity(folder, DACL_SECURITY_INFORMATION);
    return !OthersMayWrite(security.dacl, Administrators());
  } catch (const OsError&) {
    return false;
  }
}

void GrantUsersWriteContents(const std::string& file) {
  const DWORD attributes = GetFileAttributesW(Wide(file).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    ThrowLastError(file);
  }
  const Sid users = WellKnown(WinBuiltinUsersSid);
  EXPLICIT_ACCESS_W entry = Entry(users, kReadExecute | kContentRights);
  entry.grfInheritance = NO_INHERITANCE;
  std::vector<EXPLICIT_ACCESS_W> entries = {entry};
  const LocalMemory<ACL> acl = NewAcl(entries);
  // The file's own entry, and whatever the install root hands down.
  SetDacl(file, acl.get(), DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION);
}

bool UsersMayWriteContents(const std::string& file) {
  try {
    const Security security = ReadSecurity(file, DACL_SECURITY_INFORMATION);
    const Sid users = WellKnown(WinBuiltinUsersSid);
    bool granted = false;
    ForEachAllowed(security.dacl, [&](PSID sid, ACCESS_MASK mask, BYTE /*flags*/) {
      if (Same(sid, users) && (mask & kContentRights) == kContentRights) granted = true;
    });
    return granted && !OthersMayWriteBeyond(security.dacl, Administrators(), kUserFileRights);
  } catch (const OsError&) {
    return false;
  }
}

namespace {

// Whether an entry below the root is the administrators' as the root hands it down.
bool EntryIsAdministrators(const std::string& path, const std::vector<Sid>& trusted,
                           bool userFile) {
  try {
    const Security security =
        ReadSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    if (security.owner == nullptr || !OneOf(security.owner, trusted)) return false;
    return !OthersMayWriteBeyond(security.dacl, trusted, userFile ? kUserFileRights : 0);
  } catch (const OsError&) {
    return false;
  }
}

// A link or junction below the root, opened as itself: its own owner and list, never those of
// what it points to (which the names' functions would read).
UniqueHandle OpenLinkItself(const std::string& path, DWORD access) {
  UniqueHandle link(CreateFileW(
      Wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!link) ThrowLastError(path);
  return link;
}

// Whether a link below the root is the administrators' and nobody else may change it: its
// owner could otherwise point it elsewhere.
bool LinkIsAdministrators(const std::string& path, const std::vector<Sid>& trusted) {
  try {
    const UniqueHandle link = OpenLinkItself(path, READ_CONTROL);
    Security security;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result = GetSecurityInfo(
        link.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
        &security.owner, nullptr, &security.dacl, nullptr, &descriptor);
    if (result != ERROR_SUCCESS) return false;
    security.descriptor.reset(descriptor);
    if (security.owner == nullptr || !OneOf(security.owner, trusted)) return false;
    return !OthersMayWriteBeyond(security.dacl, trusted, 0);
  } catch (const OsError&) {
    return false;
  }
}

// The rights to take over what another account owns and to set an owner other than oneself,
// which an elevated token holds but has switched off.
void EnableOwnershipPrivileges() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return;
  const UniqueHandle token(raw);
  for (const wchar_t* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME}) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid)) {
      AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
    }
  }
}

}  // namespace

bool TreeIsProtected(const std::string& root, const std::vector<std::string>& userFiles) {
  if (!FolderIsProtected(root)) return false;
  try {
    const std::vector<Sid> trusted = Administrators();
    const Security security = ReadSecurity(root, OWNER_SECURITY_INFORMATION);
    if (security.owner == nullptr || !OneOf(security.owner, trusted)) return false;
    return WalkEveryEntryBelow(root, [&](const std::string& path, FolderEntryKind kind) {
      if (kind == FolderEntryKind::kLink) return LinkIsAdministrators(path, trusted);
      return EntryIsAdministrators(path, trusted, IsOneOfPaths(path, userFiles));
    });
  } catch (const OsError&) {
    return false;
  }
}

void ProtectTree(const std::string& root, const std::vector<std::string>& userFiles) {
  EnableOwnershipPrivileges();
  ProtectFolder(root);
  const Sid administrators = WellKnown(WinBuiltinAdministratorsSid);
  const std::vector<Sid> trusted = Administrators();
  ACL empty{};
  if (!InitializeAcl(&empty, sizeof empty, ACL_REVISION)) ThrowLastError("InitializeAcl");
  const Sid system = WellKnown(WinLocalSystemSid);
  const Sid users = WellKnown(WinBuiltinUsersSid);
  std::vector<EXPLICIT_ACCESS_W> linkEntries = {Entry(system, FILE_ALL_ACCESS),
                                                Entry(administrators, FILE_ALL_ACCESS),
                                                Entry(users, kReadExecute)};
  for (EXPLICIT_ACCESS_W& entry : linkEntries) entry.grfInheritance = NO_INHERITANCE;
  const LocalMemory<ACL> linkAcl = NewAcl(linkEntries);
  WalkEveryEntryBelow(root, [&](const std::string& path, FolderEntryKind kind) {
    if (kind == FolderEntryKind::kLink) {
      if (LinkIsAdministrators(path, trusted)) return true;
      // Through a handle on the link itself, with the root's entries as its own: a list set by
      // name would land on what the link points to.
      const UniqueHandle link = OpenLinkItself(path, WRITE_OWNER | WRITE_DAC);
      const DWORD result =
          SetSecurityInfo(link.get(), SE_FILE_OBJECT,
                          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                              PROTECTED_DACL_SECURITY_INFORMATION,
                          reinterpret_cast<PSID>(const_cast<BYTE*>(administrators.data())), nullptr,
                          linkAcl.get(), nullptr);
      if (result != ERROR_SUCCESS) {
        SetLastError(result);
        ThrowLastError(path);
      }
      return true;
    }
    if (EntryIsAdministrators(path, trusted, IsOneOfPaths(path, userFiles))) return true;
    // Owner first (a list the entry's owner set stays that owner's to change), then no entry of
    // its own: only what the root hands down.
    const DWORD result = SetNamedSecurityInfoW(
        const_cast<LPWSTR>(Wide(path).c_str()), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
            UNPROTECTED_DACL_SECURITY_INFORMATION,
        reinterpret_cast<PSID>(const_cast<BYTE*>(administrators.data())), nullptr, &empty, nullptr);
    if (result != ERROR_SUCCESS) {
      SetLastError(result);
      ThrowLastError(path);
    }
    return true;
  });
  for (const std::string& file : userFiles) {
    if (FileExists(file)) GrantUsersWriteContents(file);
  }
}

bool OnlyAdministratorsMayWrite(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return false;
  }
  try {
    const Security security =
        ReadSecurity(path, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    const std::vector<Sid> trusted = Administrators();
    // The owner may always change the list; an owner outside these could have written anything.
    if (security.owner == nullptr || !OneOf(security.owner, trusted)) return false;
    return !OthersMayWrite(security.dacl, trusted);
  } catch (const OsError&) {
    return false;
  }
}

std::vector<AccessEntry> ReadAccessList(const std::string& path) {
  const Security security = ReadSecurity(path, DACL_SECURITY_INFORMATION);
  std::vector<AccessEntry> entries;
  ForEachAllowed(security.dacl, [&](PSID sid, ACCESS_MASK mask, BYTE flags) {
    entries.push_back({AccountText(sid), RightsText(mask), (flags & INHERITED_ACE) != 0});
  });
  return entries;
}

}  // namespace rz::platform
