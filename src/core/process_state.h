#pragma once

#include <string>

#include "core/status_text.h"

namespace rz {

constexpr int kNoInstallType = -1;
constexpr const char* kDefaultReleaseChannel = "Estavel";

// The values through which the steps of a visit talk to each other; one instance per process.
// The flags are written by one thread at a time in the order of the run; statusText has its
// own lock.
struct ProcessState {
  int installType = kNoInstallType;
  std::string releaseChannel = kDefaultReleaseChannel;
  double versaoGeral = 0;
  double versaoGeralUp = 0;
  bool testMode = false;
  bool offline = false;
  bool storeModule = false;
  bool launcherUpdating = false;
  bool updateApplied = false;
  StatusText statusText;
};

}  // namespace rz
