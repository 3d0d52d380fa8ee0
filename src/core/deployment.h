#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/secret.h"

namespace rz {

// Values fixed for one deployment of the launcher: server addresses and credentials, never in
// the program or the repository. They come from the deployment file "rizuviva_deploy.ini"
// (section "deploy") beside the running program, or from the same file in the install root
// when there is none beside it; values under the machine registry key
// HKEY_LOCAL_MACHINE\Software\Rizuviva\Launcher (same names, text) override the file; an
// environment variable RIZUVIVA_<KEY> (ReleaseDbServer -> RIZUVIVA_RELEASE_DB_SERVER) overrides
// both.
//
// The settings that decide what the elevated launcher trusts (kTrustKeys: the release key, the
// release server, the release database) come only from places that an ordinary account cannot
// change. A deployment file in the install root counts only when no ordinary account can have
// written it (platform::OnlyAdministratorsMayWrite), and then for every setting: none of an
// untrusted file's values is taken, since all of them steer the elevated launcher. A file beside
// a program that runs elsewhere (a first start from a download folder) is the choice of whoever
// started it. The Windows program takes none of the trust settings from the environment
// (platform::kEnvironmentMayDecideTrust).
struct DeploymentSettings {
  std::string releaseBaseUrl;
  // The public CNPJ lookup service that answers GET /v1/cnpj/<digits> with the company's data.
  std::string cnpjLookupUrl = "https://receitaws.com.br";
  std::string releaseDbServer;  // host, or host:port
  std::string releaseDbName;
  std::string releaseDbUser;
  Secret releaseDbPassword;
  std::string localDbUser = "SYSDBA";
  Secret localDbPassword;
  // The port of this machine's Firebird server, when it does not listen on Firebird's own
  // (3050): the profiles that attach to "localhost" attach to "localhost/<port>" then.
  std::string localDbPort;
  // How long "Bem vindo!" stays on screen before the programs start.
  std::chrono::milliseconds welcomePause{5000};
  // Downloads: time to connect to a server, and how long a transfer may receive nothing before
  // it counts as broken. A hung server must not hold a till at its morning start.
  std::chrono::milliseconds httpConnectTimeout{15000};
  std::chrono::milliseconds httpStallTimeout{60000};
  // The largest file a download may bring (listings have their own, smaller limit). Far above
  // any program or archive of a release; it keeps a server that never stops sending from
  // filling the disk.
  std::int64_t downloadMaxBytes = std::int64_t{2} << 30;
  // The release database: how long one read or write on an open connection may wait for the
  // server. A server that stops answering mid-session must end in a failure message, not hold a
  // till with its input blocked.
  std::chrono::milliseconds releaseDbReadTimeout{60000};
  std::chrono::milliseconds releaseDbWriteTimeout{60000};
  // The vendor's public release key (the uncompressed P-256 point as 130 hex digits): a program
  // that the launcher fetched starts only when a manifest signed with this key vouches for it.
  std::string releasePublicKey;
  // The CA certificates (a PEM file) that the release database server's certificate must chain
  // to. Set, the connection is TLS or nothing, and the server must prove its name; empty, the
  // connection is as the server and the client agree without it.
  std::string releaseDbCa;
  // Where the values came from, for messages: the file's path or "environment only".
  std::string source;
  // The environment variables that named a trust setting and were not taken, and why the
  // deployment file was not taken for the trust settings (empty when it was): for the log.
  std::vector<std::string> ignoredEnvironment;
  std::string untrustedFile;

  // Names of the settings that a visit needs and that have no value.
  std::vector<std::string> Missing() const;
};

inline constexpr const char* kDeploymentFileName = "rizuviva_deploy.ini";
inline constexpr const char* kDeploymentSection = "deploy";
inline constexpr const char* kDeploymentRegistryKey = "Software\\Rizuviva\\Launcher";
// ReleaseDbCa names which server the password goes to as much as ReleaseDbServer does: whoever
// could point it at a CA of their own could stand in for the release database.
inline constexpr const char* kTrustKeys[] = {
    "ReleasePublicKey", "ReleaseBaseUrl",    "ReleaseDbServer", "ReleaseDbName",
    "ReleaseDbUser",    "ReleaseDbPassword", "ReleaseDbCa"};

// Reads the file beside the program (or the install root's) and the environment overrides.
// A missing file is not an error here: the values it would give stay empty.
DeploymentSettings LoadDeploymentSettings(const std::string& programFolder,
                                          const std::string& installRoot);

// "RIZUVIVA_" + the key in capitals with "_" between its words.
std::string DeploymentEnvironmentName(std::string_view key);

// A server setting split into host and port ("db.example:3307", "[::1]:3307"); port 0 means
// the client's default. Nothing for an empty host or a port that is not 1 to 65535.
struct ServerAddress {
  std::string host;
  int port = 0;
};
std::optional<ServerAddress> ParseServerAddress(std::string_view server);

}  // namespace rz
