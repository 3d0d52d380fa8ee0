#include "core/deployment.h"

#include <charconv>
#include <exception>

#include "core/number_format.h"
#include "core/path_text.h"
#include "platform/access_control.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/registry.h"
#include "platform/text_file.h"

namespace rz {
namespace {

// The deployment file is the project's own, written by a technician with whatever editor is at
// hand; it is read here rather than through the profile functions, which take a file without
// UTF-16 mark as ANSI and do not know UTF-8's mark.
std::vector<std::string> ReadDeploymentLines(const std::string& file) {
  return platform::DecodeTextOfAnyEditor(platform::ReadFileBytes(file)).lines;
}

bool IsTrustKey(std::string_view key) {
  for (const char* trust : kTrustKeys) {
    if (key == trust) return true;
  }
  return false;
}

// Reads one key: the environment first, then the machine registry, then the deployment file;
// for the keys that decide trust only the places that may decide it.
class DeploymentSource {
 public:
  // A file that cannot be read gives no values; the visit names what is missing. A file that
  // may not decide trust gives none either: its other settings steer the elevated launcher too
  // (how long a till waits, how much a download may bring, which local database it opens).
  DeploymentSource(const std::string& file, bool fileDecidesTrust)
      : fileDecidesTrust_(fileDecidesTrust),
        registry_(platform::MachineRegistryKey::Open(kDeploymentRegistryKey)) {
    if (file.empty() || !fileDecidesTrust) return;
    try {
      lines_ = ReadDeploymentLines(file);
    } catch (const std::exception& error) {
      unreadable_ = error.what();
    }
  }

  const std::string& Unreadable() const { return unreadable_; }
  const std::vector<std::string>& IgnoredEnvironment() const { return ignoredEnvironment_; }

  std::optional<std::string> Value(const char* key) {
    const bool trust = IsTrustKey(key);
    const std::string variable = DeploymentEnvironmentName(key);
    if (auto value = platform::EnvironmentValue(variable)) {
      if (!trust || platform::kEnvironmentMayDecideTrust) return value;
      ignoredEnvironment_.push_back(variable);
    }
    if (registry_) {
      if (auto value = registry_->ReadText(key)) return value;
    }
    if (trust && !fileDecidesTrust_) return std::nullopt;
    return platform::ini::FindValue(lines_, kDeploymentSection, key);
  }

  void Read(const char* key, std::string& target) {
    if (auto value = Value(key)) target = *value;
  }
  void Read(const char* key, Secret& target) {
    if (auto value = Value(key)) target = Secret(*value);
  }
  // A duration in milliseconds; a value that is no whole number of zero or more keeps the default.
  void Read(const char* key, std::chrono::milliseconds& target) {
    if (auto value = Value(key)) {
      if (const auto millis = ParseInteger(*value); millis && *millis >= 0) {
        target = std::chrono::milliseconds(*millis);
      }
    }
  }
  // A count of bytes; a value that is no whole number above zero keeps the default.
  void Read(const char* key, std::int64_t& target) {
    if (auto value = Value(key)) {
      std::int64_t bytes = 0;
      const auto [end, error] =
          std::from_chars(value->data(), value->data() + value->size(), bytes);
      if (error == std::errc() && end == value->data() + value->size() && bytes > 0) {
        target = bytes;
      }
    }
  }

 private:
  bool fileDecidesTrust_;
  std::optional<platform::MachineRegistryKey> registry_;
  std::vector<std::string> lines_;
  std::string unreadable_;
  std::vector<std::string> ignoredEnvironment_;
};

}  // namespace

std::string DeploymentEnvironmentName(std::string_view key) {
  std::string name = "RIZUVIVA_";
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && i > 0) name += '_';
    name += static_cast<char>(upper || c < 'a' || c > 'z' ? c : c - 'a' + 'A');
  }
  return name;
}

std::vector<std::string> DeploymentSettings::Missing() const {
  std::vector<std::string> missing;
  const auto check = [&missing](bool empty, const char* key) {
    if (empty) missing.emplace_back(key);
  };
  check(releaseBaseUrl.empty(), "ReleaseBaseUrl");
  check(cnpjLookupUrl.empty(), "CnpjLookupUrl");
  check(releaseDbServer.empty(), "ReleaseDbServer");
  check(releaseDbName.empty(), "ReleaseDbName");
  check(releaseDbUser.empty(), "ReleaseDbUser");
  check(releaseDbPassword.empty(), "ReleaseDbPassword");
  check(localDbUser.empty(), "LocalDbUser");
  check(localDbPassword.empty(), "LocalDbPassword");
  check(releasePublicKey.empty(), "ReleasePublicKey");
  return missing;
}

DeploymentSettings LoadDeploymentSettings(const std::string& programFolder,
                                          const std::string& installRoot) {
  DeploymentSettings settings;
  std::string file;
  for (const std::string& folder : {programFolder, installRoot}) {
    if (platform::FileExists(folder + kDeploymentFileName)) {
      file = folder + kDeploymentFileName;
      break;
    }
  }
  settings.source = file.empty() ? "environment only" : file;
  // A file in the install root is the machine's; one beside a program elsewhere was brought by
  // whoever started it.
  const bool inInstallRoot =
      !file.empty() && UpperAsciiLetters(FolderOf(file)) == UpperAsciiLetters(installRoot);
  const bool fileDecidesTrust = !inInstallRoot || platform::OnlyAdministratorsMayWrite(file);
  if (!fileDecidesTrust) {
    settings.untrustedFile =
        file + " pode ser alterado por contas comuns; nenhum de seus valores foi usado";
  }
  DeploymentSource source(file, fileDecidesTrust);
  if (!source.Unreadable().empty()) settings.source += " (ilegível: " + source.Unreadable() + ")";
  source.Read("ReleaseBaseUrl", settings.releaseBaseUrl);
  source.Read("CnpjLookupUrl", settings.cnpjLookupUrl);
  source.Read("ReleaseDbServer", settings.releaseDbServer);
  source.Read("ReleaseDbName", settings.releaseDbName);
  source.Read("ReleaseDbUser", settings.releaseDbUser);
  source.Read("ReleaseDbPassword", settings.releaseDbPassword);
  source.Read("LocalDbUser", settings.localDbUser);
  source.Read("LocalDbPassword", settings.localDbPassword);
  source.Read("LocalDbPort", settings.localDbPort);
  source.Read("WelcomePauseMs", settings.welcomePause);
  source.Read("HttpConnectTimeoutMs", settings.httpConnectTimeout);
  source.Read("HttpStallTimeoutMs", settings.httpStallTimeout);
  source.Read("DownloadMaxBytes", settings.downloadMaxBytes);
  source.Read("ReleaseDbReadTimeoutMs", settings.releaseDbReadTimeout);
  source.Read("ReleaseDbWriteTimeoutMs", settings.releaseDbWriteTimeout);
  source.Read("ReleasePublicKey", settings.releasePublicKey);
  source.Read("ReleaseDbCa", settings.releaseDbCa);
  settings.ignoredEnvironment = source.IgnoredEnvironment();
  return settings;
}

std::optional<ServerAddress> ParseServerAddress(std::string_view server) {
  ServerAddress address;
  std::string_view portText;
  if (!server.empty() && server.front() == '[') {
    const size_t close = server.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = std::string(server.substr(1, close - 1));
    const std::string_view rest = server.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      portText = rest.substr(1);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    const size_t colon = server.find(':');
    // More than one colon without brackets is a bare IPv6 address without a port.
    if (colon != std::string_view::npos && server.find(':', colon + 1) == std::string_view::npos) {
      address.host = std::string(server.substr(0, colon));
      portText = server.substr(colon + 1);
      if (portText.empty()) return std::nullopt;
    } else {
      address.host = std::string(server);
    }
  }
  if (address.host.empty()) return std::nullopt;
  if (!portText.empty()) {
    int port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
        port > 65535) {
      return std::nullopt;
    }
    address.port = port;
  }
  return address;
}

}  // namespace rz
