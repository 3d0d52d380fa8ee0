#pragma once

#include <map>
#include <string>

#include "data/release_database.h"

namespace rz::desk {

// The release desk's own settings: a file of the vendor's release machine, never of a shop.
// Section [publicacao] holds the release database's account (the keys of the launcher's
// deployment file: ReleaseDbServer, ReleaseDbName, ReleaseDbUser, ReleaseDbPassword), the
// vendor's public release key (ReleasePublicKey), the release server's folder
// (ReleaseServerFolder, the folder its web server serves) and the page's address (ServeAddress,
// default 127.0.0.1; ServePort, default 8470; ServeName, the name the browsers use when it is
// another than ServeAddress; ServeCertificate and ServeKey, PEM files, for TLS).
// Section [usuarios] holds, per user of the page, the salted hash of the password (never the
// password). An environment variable RIZUVIVA_<KEY> overrides a key of [publicacao], as it does
// for the launcher.
struct DeskSettings {
  std::string file;  // where they were read from
  ReleaseConnectionSettings database;
  std::string releasePublicKey;  // 130 hex digits
  std::string releaseServerFolder;
  std::string serveAddress = "127.0.0.1";
  int servePort = 8470;
  // The name the vendor's browsers use for the page, when it is not ServeAddress itself.
  std::string serveName;
  std::string serveCertificate;
  std::string serveKey;
  std::map<std::string, std::string> users;  // name -> stored password hash
};

inline constexpr const char* kDeskSection = "publicacao";
inline constexpr const char* kUsersSection = "usuarios";

// The file named by RIZUVIVA_RELEASE_CONFIG, else ~/.config/rizuviva/rizuviva_release.ini.
std::string DefaultDeskSettingsFile();

// A missing file gives the defaults and whatever the environment says; an unreadable one throws.
DeskSettings LoadDeskSettings(const std::string& file);

// Writes one user's password hash into the file (created when missing), readable by its owner
// only, replaced whole so that a crash leaves the old file or the new one.
void SaveUserPasswordHash(const std::string& file, const std::string& user,
                          const std::string& hash);

// Whether a user name can stand as a key of [usuarios] and in the audit: letters, digits, ".",
// "-", "_" and "@", 1 to 64 of them.
bool IsUserName(const std::string& name);

}  // namespace rz::desk
