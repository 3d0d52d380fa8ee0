#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/hardware_info.h"

namespace rz::platform::posix {

// Where the posix side reads the machine's facts: the kernel's DMI tables (base board, BIOS),
// os-release and the machine id (operating system), cpuinfo (processors). Tests point it at
// folders of their own.
struct HardwareSources {
  std::string dmiFolder = "/sys/class/dmi/id";
  // The first of these that exists is the one read.
  std::vector<std::string> osReleaseFiles = {"/etc/os-release", "/usr/lib/os-release"};
  std::string machineIdFile = "/etc/machine-id";
  std::string cpuInfoFile = "/proc/cpuinfo";
};

std::unique_ptr<HardwareInfo> HostHardwareInfo(HardwareSources sources);

}  // namespace rz::platform::posix
