/*
 * Joins the layout constants into listing names and folder paths without touching the disk; folder
 * results end in a backslash so that a file name can follow directly.
 */
#include "core/layout.h"

#include "core/number_format.h"

namespace rz {

std::string ListingNameForSuffix(const std::string& suffix) {
  return kListingPrefix + suffix + ".txt";
}

std::string ListingName(int installType) {
  for (const InstallType& type : kInstallTypes) {
    if (type.code == installType) return ListingNameForSuffix(type.listingSuffix);
  }
  return {};
}

std::string KeptManifestFolder(const std::string& releaseFolder) {
  // The release folder comes without a trailing separator.
  return kManifestsFolder + releaseFolder + "\\";
}

std::string BackupFolder(double versaoGeral, const platform::RegionalFormats& formats) {
  return kBackupsFolder + FormatNumber(versaoGeral, formats.decimalSeparator) + "\\";
}

}  // namespace rz
