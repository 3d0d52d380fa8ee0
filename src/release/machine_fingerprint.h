#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "platform/hardware_info.h"

// The machine fingerprint that the release gate sends with a machine's requests: an MD5 over
// what the machine's management data says of its base board, operating system and BIOS, and
// the serial number of drive C's volume.
namespace rz {

// A set of the enumerators of E (at most eight), in one byte.
template <typename E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> members) {
    for (E member : members) Include(member);
  }

  constexpr void Include(E member) { bits_ |= Bit(member); }
  constexpr void Exclude(E member) { bits_ &= static_cast<std::uint8_t>(~Bit(member)); }
  constexpr bool Contains(E member) const { return (bits_ & Bit(member)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }

  friend constexpr bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr std::uint8_t Bit(E member) {
    return static_cast<std::uint8_t>(1u << static_cast<unsigned>(member));
  }

  std::uint8_t bits_ = 0;
};

// Each enumerator stands for the WMI property of its name without the prefix.
enum TMotherBoardInfo : std::uint8_t { Mb_SerialNumber, Mb_Manufacturer, Mb_Product, Mb_Model };
enum TProcessorInfo : std::uint8_t {
  Pr_Description,
  Pr_Manufacturer,
  Pr_Name,
  Pr_ProcessorId,
  Pr_UniqueId
};
enum TBIOSInfo : std::uint8_t {
  Bs_BIOSVersion,
  Bs_BuildNumber,
  Bs_Description,
  Bs_Manufacturer,
  Bs_Name,
  Bs_SerialNumber,
  Bs_Version
};
enum TOSInfo : std::uint8_t {
  Os_BuildNumber,
  Os_BuildType,
  Os_Manufacturer,
  Os_Name,
  Os_SerialNumber,
  Os_Version
};

using TMotherBoardInfoSet = EnumSet<TMotherBoardInfo>;
using TProcessorInfoSet = EnumSet<TProcessorInfo>;
using TBIOSInfoSet = EnumSet<TBIOSInfo>;
using TOSInfoSet = EnumSet<TOSInfo>;

static_assert(sizeof(TMotherBoardInfoSet) == 1 && sizeof(TProcessorInfoSet) == 1 &&
              sizeof(TBIOSInfoSet) == 1 && sizeof(TOSInfoSet) == 1);

class TURizuvivaGUID {
 public:
  // The machine's own management data and the user's decimal separator.
  TURizuvivaGUID();
  TURizuvivaGUID(std::unique_ptr<platform::HardwareInfo> source, std::string decimalSeparator);

  TMotherBoardInfoSet MotherBoardInfo() const { return FMotherBoardInfo; }
  void SetMotherBoardInfo(TMotherBoardInfoSet value) { FMotherBoardInfo = value; }
  TProcessorInfoSet ProcessorInfo() const { return FProcessorInfo; }
  void SetProcessorInfo(TProcessorInfoSet value) { FProcessorInfo = value; }
  TBIOSInfoSet BIOSInfo() const { return FBIOSInfo; }
  void SetBIOSInfo(TBIOSInfoSet value) { FBIOSInfo = value; }
  TOSInfoSet OSInfo() const { return FOSInfo; }
  void SetOSInfo(TOSInfoSet value) { FOSInfo = value; }

  // Bytes in the system's ANSI code page.
  const std::string& Buffer() const { return FBuffer; }

  // Appends to Buffer the texts of the selected properties of every instance, class by class:
  // Win32_BaseBoard, Win32_OperatingSystem, Win32_BIOS, Win32_Processor; a class with nothing
  // selected is not asked at all. Nothing separates the texts. A failure of the management data
  // (OsError) goes to the caller, with the texts before it already appended.
  void GenerateHardwareId();

  // The fingerprint: 32 hexadecimal digits (uppercase) of the MD5 over every property of the
  // base board, the operating system and the BIOS (whatever the sets held before; they hold
  // that selection afterwards) and the unsigned serial number of drive C's volume, where each
  // character outside ASCII counts as "?". Throws what GenerateHardwareId throws.
  std::string RETORNARGUID();

 private:
  std::unique_ptr<platform::HardwareInfo> source_;
  std::string decimalSeparator_;

  TOSInfoSet FOSInfo;
  TBIOSInfoSet FBIOSInfo;
  TProcessorInfoSet FProcessorInfo;
  TMotherBoardInfoSet FMotherBoardInfo;
  std::string FBuffer;
};

}  // namespace rz
