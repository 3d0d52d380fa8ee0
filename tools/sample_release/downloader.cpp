// The suite's downloader as the sample release ships it: a small program that does the
// downloader's job for the launcher, so that a whole update cycle runs for real. It learns the
// newest version of the machine's release channel from the release server ("<channel>/versao.txt",
// "2.5"), brings the files of that version that the machine has into the Update folder (with the
// channel's release manifest when the server has one), and only then writes the version into
// versaoGeralUp. A machine without versaoGeral (fresh from an installation) has the version it
// was installed with: the first run notes it in the downloader's own state file and prepares
// nothing. Every start is added to "<program>.starts", as the suite's stand-in programs do.
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/deployment.h"
#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/number_format.h"
#include "core/path_text.h"
#include "core/settings_file.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/local_time.h"
#include "platform/profile_ini.h"
#include "platform/program.h"
#include "platform/regional.h"
#include "platform/text_file.h"
#include "update/url_encoding.h"

namespace rz {
namespace {

const std::string kStateFile = kInstallRoot + "rizuviva_downloader.ini";
const std::string kLogFile = kInstallRoot + "log_downloader.txt";

void Log(const std::string& message) {
  try {
    const platform::LocalTime now = platform::LocalTimeNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d/%02d/%04d %02d:%02d:%02d] ", now.day, now.month,
                  now.year, now.hour, now.minute, now.second);
    platform::AppendFileBytes(kLogFile, stamp + message + "\r\n");
  } catch (const std::exception&) {
  }
}

class Release {
 public:
  explicit Release(std::string baseUrl)
      : baseUrl_(std::move(baseUrl)), http_(platform::CreateHttpClient({})) {}

  // The file at the server path, or nothing when the server has none.
  std::optional<std::string> Get(const std::string& path) {
    std::string body;
    const platform::HttpResponse response = http_->Get(
        EncodeUrl(ReleaseUrl(baseUrl_, "", path)), [&body](std::string_view piece) { body.append(piece); });
    if (!response.Success()) return std::nullopt;
    return body;
  }

 private:
  std::string baseUrl_;
  std::unique_ptr<platform::HttpClient> http_;
};

std::optional<double> StoredVersion(const SettingsFile& settings, const char* key) {
  static const std::string kAbsent = "\x01";
  const std::string text = settings.ReadString(kConfigSection, key, kAbsent);
  if (text == kAbsent) return std::nullopt;
  return ParseNumber(text, platform::UserRegionalFormats().decimalSeparator);
}

void NoteStart() {
  try {
    platform::AppendFileBytes(platform::ProgramPath() + ".starts", platform::ProgramPath() + "\n");
  } catch (const std::exception&) {
  }
}

int Run() {
  const DeploymentSettings deployment =
      LoadDeploymentSettings(platform::ProgramFolder(), kInstallRoot);
  const platform::RegionalFormats formats = platform::UserRegionalFormats();
  SettingsFile settings(kSettingsFilePath, formats);
  const std::string channel = settings.ReadString(kConfigSection, kKeyRelease, "Estavel");
  const int installType = settings.ReadInteger(kConfigSection, kKeyInstallType, -1);
  Release release(deployment.releaseBaseUrl);

  // 1. The newest version of the channel.
  const auto published = release.Get(channel + "/versao.txt");
  const std::optional<double> newest =
      published ? ParseNumber(platform::SplitLines(*published).front(), ".") : std::nullopt;
  if (!newest) {
    Log("Versão publicada do canal " + channel + " não encontrada");
    return 0;
  }

  // 2. The installed version: versaoGeral, or what a fresh installation noted.
  std::optional<double> installed = StoredVersion(settings, kKeyVersaoGeral);
  if (!installed) {
    const std::string noted = platform::ReadProfileText(kStateFile, "estado", "instalada", "");
    installed = noted.empty() ? std::nullopt : ParseNumber(noted, ".");
  }
  if (!installed) {
    platform::WriteProfileText(kStateFile, "estado", "instalada", FormatNumber(*newest, "."));
    Log("Instalação nova na versão " + FormatNumber(*newest, "."));
    return 0;
  }
  const std::optional<double> prepared = StoredVersion(settings, kKeyVersaoGeralUp);
  if (*newest == *installed || (prepared && *newest == *prepared)) {
    Log("Nada a preparar (instalada " + FormatNumber(*installed, ".") + ")");
    return 0;
  }

  // 3. The files of the new version that the machine has, under the Update folder.
  const bool storeModule = platform::FileExists(kInstallRoot + kStoreModuleProgram);
  const std::string listingName =
      storeModule ? ListingNameForSuffix(kStoreModuleListingSuffix) : ListingName(installType);
  const std::string prefix = storeModule ? std::string(kStoreModuleListingSuffix) + "/" : channel + "/";
  const auto listing = listingName.empty() ? std::nullopt : release.Get(listingName);
  if (!listing) {
    Log("Listagem " + listingName + " não encontrada");
    return 0;
  }
  platform::MakeDirectories(kUpdateFolder);
  for (const std::string& entry : platform::DecodeText(*listing).lines) {
    if (EntryRefusal(entry)) continue;
    if (!platform::FileExists(kInstallRoot + entry) && entry != kLauncherFileName) continue;
    const auto file = release.Get(prefix + entry);
    if (!file) {
      Log("Arquivo " + entry + " não encontrado no servidor; a versão não foi preparada");
      return 0;
    }
    const std::string target = kUpdateFolder + entry;
    platform::MakeDirectories(FolderOf(target));
    platform::WriteFileBytes(target + ".part", *file);
    platform::MoveFileReplacing(target + ".part", target);
  }
  for (const char* manifest : {"manifesto.txt", "manifesto.sig"}) {
    if (const auto file = release.Get(prefix + manifest)) {
      platform::WriteFileBytes(kUpdateFolder + manifest, *file);
    }
  }

  // 4. Only now the version counts as prepared.
  settings.WriteFloat(kConfigSection, kKeyVersaoGeralUp, *newest);
  Log("Versão " + FormatNumber(*newest, ".") + " preparada na pasta de atualização");
  return 0;
}

}  // namespace
}  // namespace rz

int main() {
  rz::NoteStart();
  try {
    return rz::Run();
  } catch (const std::exception& error) {
    rz::Log(std::string("Erro: ") + error.what());
    return 0;
  }
}
