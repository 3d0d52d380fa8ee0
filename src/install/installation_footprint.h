#pragma once

#include <set>
#include <string>

#include "context/launcher.h"
#include "core/layout.h"

namespace rz {

// While an installation runs, the marker of an installation that has not finished lies in the
// install root: a later start takes such a machine for a machine without installation (a first
// start, the wizard) rather than for an installed till.
inline const std::string kIncompleteInstallationMarker = kInstallRoot + "instalacao_incompleta.txt";

// What lay in the install root before an installation: the files and folders a failed
// installation must leave as they were (the shop's database, its settings). Everything else the
// installation brought goes when it fails.
class InstallationFootprint {
 public:
  // Takes the install root as it is now (nothing when it does not exist).
  static InstallationFootprint Take();

  // Removes every file and folder of the install root that was not there when Take ran, links
  // left alone (nothing is removed through one), the launcher's log aside. Failures are logged,
  // and the rest goes on. True when the install root was not there before and nothing but the log
  // is left in it; otherwise the marker of an incomplete installation stays in it.
  bool RemoveWhatWasAdded(Launcher& launcher) const;

 private:
  std::set<std::string> before_;  // paths relative to the install root, by their one name
  bool rootExisted_ = false;
};

}  // namespace rz
