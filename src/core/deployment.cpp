#include "core/deployment.h"

#include <charconv>

#include "core/number_format.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/profile_ini.h"

namespace rz {
namespace {

// Reads one key: the environment first, then the deployment file.
class DeploymentSource {
 public:
  explicit DeploymentSource(std::string file) : file_(std::move(file)) {}

  std::optional<std::string> Value(const char* key) const {
    if (auto value = platform::EnvironmentValue(DeploymentEnvironmentName(key))) return value;
    if (file_.empty()) return std::nullopt;
    // A marker that no real value holds tells an absent key from an empty one.
    static const std::string kAbsent = "\x01";
    std::string value = platform::ReadProfileText(file_, kDeploymentSection, key, kAbsent);
    if (value == kAbsent) return std::nullopt;
    return value;
  }

  void Read(const char* key, std::string& target) const {
    if (auto value = Value(key)) target = *value;
  }
  void Read(const char* key, Secret& target) const {
    if (auto value = Value(key)) target = Secret(*value);
  }
  // A duration in milliseconds; a value that is no whole number of zero or more keeps the default.
  void Read(const char* key, std::chrono::milliseconds& target) const {
    if (auto value = Value(key)) {
      if (const auto millis = ParseInteger(*value); millis && *millis >= 0) {
        target = std::chrono::milliseconds(*millis);
      }
    }
  }

 private:
  std::string file_;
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
  const DeploymentSource source(file);
  source.Read("ReleaseBaseUrl", settings.releaseBaseUrl);
  source.Read("CnpjLookupUrl", settings.cnpjLookupUrl);
  source.Read("ReleaseDbServer", settings.releaseDbServer);
  source.Read("ReleaseDbName", settings.releaseDbName);
  source.Read("ReleaseDbUser", settings.releaseDbUser);
  source.Read("ReleaseDbPassword", settings.releaseDbPassword);
  source.Read("LocalDbUser", settings.localDbUser);
  source.Read("LocalDbPassword", settings.localDbPassword);
  source.Read("WelcomePauseMs", settings.welcomePause);
  source.Read("HttpConnectTimeoutMs", settings.httpConnectTimeout);
  source.Read("HttpStallTimeoutMs", settings.httpStallTimeout);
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
