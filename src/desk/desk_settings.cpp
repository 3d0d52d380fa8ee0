#include "desk/desk_settings.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/deployment.h"
#include "platform/environment.h"
#include "platform/ini_text.h"
#include "platform/posix/owner_only_file.h"
#include "platform/text_file.h"

namespace rz::desk {
namespace {

namespace fs = std::filesystem;

// A file that does not exist is an empty list of lines, which lets loading fall back to defaults
// and saving create the file. One that exists but does not open is an error.
std::vector<std::string> ReadLines(const std::string& file) {
  std::ifstream input(file, std::ios::binary);
  if (!input) {
    if (!fs::exists(file)) return {};
    throw std::runtime_error("não foi possível ler " + file);
  }
  std::ostringstream bytes;
  bytes << input.rdbuf();
  return platform::DecodeTextOfAnyEditor(bytes.str()).lines;
}

// Looks up one key at a time, the environment first and the file second.
class Source {
 public:
  explicit Source(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  std::optional<std::string> Value(const char* key) const {
    if (auto value = platform::EnvironmentValue(DeploymentEnvironmentName(key))) return value;
    return platform::ini::FindValue(lines_, kDeskSection, key);
  }
  // A key found nowhere leaves the target untouched, which is how the defaults of DeskSettings
  // survive.
  void Read(const char* key, std::string& target) const {
    if (auto value = Value(key)) target = *value;
  }

 private:
  std::vector<std::string> lines_;
};

// from_chars stops at the first character that is no digit, so "8470x" is caught by comparing the
// end pointer with the end of the text.
int ParsePort(const std::string& text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw std::runtime_error("ServePort inválida: " + text);
  }
  return port;
}

}  // namespace

std::string DefaultDeskSettingsFile() {
  if (auto file = platform::EnvironmentValue("RIZUVIVA_RELEASE_CONFIG")) return *file;
  const std::string home = platform::EnvironmentValue("HOME").value_or(".");
  return home + "/.config/rizuviva/rizuviva_release.ini";
}

DeskSettings LoadDeskSettings(const std::string& file) {
  DeskSettings settings;
  settings.file = file;
  // It holds the release database's password and the page's password hashes.
  if (fs::exists(fs::symlink_status(file))) {
    platform::posix::RequireOwnerOnlyFile(file, "o arquivo de configuração");
  }
  const std::vector<std::string> lines = ReadLines(file);
  const Source source(lines);
  source.Read("ReleaseDbServer", settings.database.server);
  source.Read("ReleaseDbName", settings.database.database);
  source.Read("ReleaseDbUser", settings.database.user);
  if (auto password = source.Value("ReleaseDbPassword")) {
    settings.database.password = Secret(*password);
  }
  source.Read("ReleasePublicKey", settings.releasePublicKey);
  source.Read("ReleaseServerFolder", settings.releaseServerFolder);
  source.Read("ServeAddress", settings.serveAddress);
  source.Read("ServeName", settings.serveName);
  if (auto port = source.Value("ServePort")) settings.servePort = ParsePort(*port);
  source.Read("ServeCertificate", settings.serveCertificate);
  source.Read("ServeKey", settings.serveKey);
  if (auto seconds = source.Value("HaltCheckSeconds")) {
    int value = 0;
    const auto [end, error] =
        std::from_chars(seconds->data(), seconds->data() + seconds->size(), value);
    if (error != std::errc() || end != seconds->data() + seconds->size() || value < 1 ||
        value > 86400) {
      throw std::runtime_error("HaltCheckSeconds inválida (1 a 86400): " + *seconds);
    }
    settings.haltCheckInterval = std::chrono::seconds(value);
  }

  if (const auto range = platform::ini::FindSection(lines, kUsersSection)) {
    for (size_t i = range->header + 1; i < range->end; ++i) {
      const auto line = platform::ini::ParseKeyLine(lines[i]);
      if (!line) continue;
      const std::string name(line->key);
      // A name the password command would not take (none, blanks, markup) logs nobody in.
      if (!IsUserName(name)) continue;
      // The first line of a name counts, as for every other key.
      settings.users.emplace(name, platform::ini::Unquote(line->value));
    }
  }
  if (const auto range = platform::ini::FindSection(lines, kRolesSection)) {
    for (size_t i = range->header + 1; i < range->end; ++i) {
      const auto line = platform::ini::ParseKeyLine(lines[i]);
      if (!line) continue;
      const auto role = ParseRole(platform::ini::Unquote(line->value));
      // A role that is not one of the two gives nothing more than looking.
      settings.roles.emplace(std::string(line->key), role.value_or(Role::kViewer));
    }
  }
  return settings;
}

std::optional<Role> ParseRole(const std::string& text) {
  if (text == "operador") return Role::kOperator;
  if (text == "leitor") return Role::kViewer;
  return std::nullopt;
}

const char* RoleText(Role role) { return role == Role::kOperator ? "operador" : "leitor"; }

Role RoleOf(const DeskSettings& settings, const std::string& user) {
  const auto found = settings.roles.find(user);
  return found == settings.roles.end() ? Role::kViewer : found->second;
}

namespace {

// Writes one key of a section into the file (created when missing), readable by its owner only,
// replaced whole so that a crash leaves the old file or the new one.
void SaveKey(const std::string& file, const char* section, const std::string& key,
             const std::string& value) {
  std::vector<std::string> lines = ReadLines(file);
  const std::string line = key + "=" + value;
  if (const auto range = platform::ini::FindSection(lines, section)) {
    if (const auto found = platform::ini::FindKey(lines, *range, key)) {
      lines[*found] = line;
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(range->end), line);
    }
  } else {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(line);
  }
  std::string text;
  for (const std::string& each : lines) text += each + "\n";

  const fs::path target(file);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  const fs::path temporary = target.string() + ".novo";
  {
    std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
    // Readable by the owner only before anything is written into it: it holds the database's
    // password and the hashes.
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write);
    output << text;
    output.flush();
    if (!output) throw std::runtime_error("não foi possível gravar " + temporary.string());
  }
  fs::rename(temporary, target);
}

}  // namespace

void SaveUserPasswordHash(const std::string& file, const std::string& user,
                          const std::string& hash) {
  if (!IsUserName(user)) throw std::runtime_error("nome de usuário inválido: " + user);
  SaveKey(file, kUsersSection, user, hash);
}

void SaveUserRole(const std::string& file, const std::string& user, Role role) {
  if (!IsUserName(user)) throw std::runtime_error("nome de usuário inválido: " + user);
  SaveKey(file, kRolesSection, user, RoleText(role));
}

// The narrow set keeps out "=", brackets, blanks and line breaks, which could change how a line of
// the INI file is read.
bool IsUserName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '@';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace rz::desk
