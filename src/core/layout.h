#pragma once

#include <string>

#include "platform/regional.h"

namespace rz {

// Where the suite lives. The install root is fixed on drive C.
inline const std::string kInstallRoot = "C:\\Dezodivurov\\";
inline const std::string kUpdateFolder = kInstallRoot + "Update\\";
inline const std::string kBackupsFolder = kInstallRoot + "Backups\\";
inline const std::string kToolsFolder = kInstallRoot + "Ferramentas\\";
inline const std::string kPdvFolder = kInstallRoot + "PDV\\";
inline const std::string kServerFolder = kInstallRoot + "SERVER\\";
inline const std::string kDependenciesFolder = kInstallRoot + "Dependencias\\";
inline const std::string kSettingsFilePath = kInstallRoot + "rizuviva.ini";
// Files that were in use when a new version had to take their name (a running program's image,
// a loaded library) are moved here, since Windows lets such a file be renamed but not
// overwritten; the next visit empties the folder.
inline const std::string kDiscardFolder = kInstallRoot + "Descartados\\";
// Archives unpack here first, one subfolder each, inside the install root (nobody but the
// launcher writes there, and on its volume a move into place is a rename): what an archive holds
// is looked at before any of it reaches the suite's folders.
inline const std::string kArchiveStagingFolder = kInstallRoot + "Descompactando\\";
// What arrived of a download cut short, kept until the next attempt asks for the rest: one file
// per file being fetched, named by the SHA-256 its manifest publishes for it, so that the bytes of
// one version never continue another's. Only the launcher writes there.
inline const std::string kPartialDownloadsFolder = kInstallRoot + "Parciais\\";
// The journal of an update under way (update_journal.h): there from before the first file of the
// installed version is touched until the update is committed or reverted.
inline const std::string kUpdateJournalPath = kInstallRoot + "atualizacao_em_andamento.txt";
// The signed manifests of the release folders that files were fetched from, one subfolder per
// release folder ("Manifestos\Ferramentas\"), where the check before a program start finds them.
// "VersaoInstalada\" keeps the manifest that came with the installed version in the Update
// folder, once the commit has purged it from there.
inline const std::string kManifestsFolder = kInstallRoot + "Manifestos\\";
inline const std::string kInstalledVersionManifestFolder = kManifestsFolder + "VersaoInstalada\\";

inline constexpr const char* kLauncherFileName = "Rizuviva_launcher.exe";
// A new launcher complete beside the installed one, before a rename puts it in that place.
inline constexpr const char* kStagedLauncherSuffix = ".new";
inline const std::string kStagedLauncherPath =
    kInstallRoot + kLauncherFileName + kStagedLauncherSuffix;

// The suite's programs that the launcher starts, and the store module it looks for.
inline constexpr const char* kDownloaderProgram = "rizuviva_downloader.exe";
inline constexpr const char* kPointOfSaleProgram = "PDV\\rizuviva.exe";
inline constexpr const char* kSyncProgram = "PDV\\rizuviva_sync.exe";
inline constexpr const char* kServerProgram = "SERVER\\Varnex.exe";
inline constexpr const char* kManagementProgram = "SERVER\\norvamanager.exe";
inline constexpr const char* kStoreModuleProgram = "PDV\\rizuviva_module.exe";
inline constexpr const char* kStoreModuleFolder = "PDV\\rizuviva_module";
inline constexpr const char* kLogFileName = "log_launcher.txt";
inline constexpr const char* kTestModeMarker = "ModoTeste.txt";
inline constexpr const char* kListingPrefix = "ListaArquivos";
inline constexpr const char* kStoreModuleListingSuffix = "Ruvelina";

// The release server's folders besides the channels ("Estavel/", "Beta/"; the settings key
// release): the store module's files, the tools, the database client libraries.
inline constexpr const char* kStoreModuleReleaseFolder = "Ruvelina";
inline constexpr const char* kToolsReleaseFolder = "Ferramentas";
inline constexpr const char* kEssentialsReleaseFolder = "Essenciais";
// The database client libraries that a first start fetches beside the program, in this order.
inline constexpr const char* kEssentialLibraries[] = {"fbclient.dll", "libmysql.dll"};

// The install types, their wizard buttons and the suffixes of their file listings.
struct InstallType {
  int code;
  const char* button;
  const char* listingSuffix;
};

inline constexpr InstallType kInstallTypes[] = {
    {0, "Server", "InstallServer"},
    {1, "Retaguarda", "InstallRetaguarda"},
    {2, "PDV", "InstallPDV"},
    {3, "PDV + RET", "InstallPDVRet"},
    {4, "PDV + SERVER", "InstallPDVServ"},
    {5, "Tudo", "InstallTudo"},
};

// "ListaArquivos" + suffix + ".txt"; empty for a code outside 0 to 5.
std::string ListingName(int installType);
std::string ListingNameForSuffix(const std::string& suffix);

// Where the manifest of a release folder is kept in the install root:
// "C:\Dezodivurov\Manifestos\Estavel\".
std::string KeptManifestFolder(const std::string& releaseFolder);

// The backup folder of a version: Backups\2,5\ under Brazilian regional settings.
std::string BackupFolder(double versaoGeral, const platform::RegionalFormats& formats);

}  // namespace rz
