#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "data/release_database.h"

namespace rz::desk {

// The release desk's own settings: a file of the vendor's release machine, never of a shop.
// Section [publicacao] holds the release database's account (the keys of the launcher's
// deployment file: ReleaseDbServer, ReleaseDbName, ReleaseDbUser, ReleaseDbPassword), the
// vendor's public release key (ReleasePublicKey), the release server's folder
// (ReleaseServerFolder, the folder its web server serves) and the page's address (ServeAddress,
// default 127.0.0.1; ServePort, default 8470; HaltCheckSeconds, default 60, how often serve runs
// the automatic halt; ServeName, the name the browsers use when it is
// another than ServeAddress; ServeCertificate and ServeKey, PEM files, for TLS).
// Section [usuarios] holds, per user of the page, the salted hash of the password (never the
// password). An environment variable RIZUVIVA_<KEY> overrides a key of [publicacao], as it does
// for the launcher.
// What a user of the page may do: look only, or steer (publish's changes, halts, quotas, ...).
enum class Role { kViewer, kOperator };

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
  // How often serve looks for versions whose reports cross their failure threshold
  // (HaltCheckSeconds).
  std::chrono::seconds haltCheckInterval{60};
  std::map<std::string, std::string> users;  // name -> stored password hash
  // Section [papeis]: "operador" or "leitor" per user; a user without one only looks.
  std::map<std::string, Role> roles;
};

inline constexpr const char* kDeskSection = "publicacao";
inline constexpr const char* kUsersSection = "usuarios";
inline constexpr const char* kRolesSection = "papeis";

// "operador" or "leitor"; nothing for anything else.
std::optional<Role> ParseRole(const std::string& text);
const char* RoleText(Role role);
// A user's role as the settings give it: a user without one is a viewer.
Role RoleOf(const DeskSettings& settings, const std::string& user);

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

// Writes one user's role into the file, as SaveUserPasswordHash writes the hash.
void SaveUserRole(const std::string& file, const std::string& user, Role role);

}  // namespace rz::desk
