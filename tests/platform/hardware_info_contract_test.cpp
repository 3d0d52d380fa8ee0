// The machine's own management data: the fingerprint over it on both platforms (real WMI under
// Wine), and how the posix side maps the host's files onto the WMI classes.
#include "platform/hardware_info.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "release/machine_fingerprint.h"
#include "support/scratch_drive.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/hardware_sources.h"
#include "support/skip.h"
#endif

namespace rz::platform {
namespace {

using Kind = ManagementValue::Kind;

// Flattens the callback's values into one list: instance after instance, each with its properties
// in the order asked. Property p of instance i is at i * properties.size() + p, and a class
// without instances gives an empty list. An OsError from ReadInstances passes through to the
// caller, and the values gathered before it are lost.
std::vector<ManagementValue> Read(HardwareInfo& source, const std::string& className,
                                  const std::vector<std::string>& properties) {
  std::vector<ManagementValue> values;
  source.ReadInstances(className, properties,
                       [&values](const ManagementValue& value) { values.push_back(value); });
  return values;
}

// The scratch drive is held for the whole test although nothing names it again. A second query
// must give the same serial, and a drive that isn't there answers nullopt instead of throwing.
TEST(HardwareInfoContract, VolumeSerialNumberOfDriveC) {
  const test::ScratchDrive drive;
  const auto source = SystemHardwareInfo();
  const std::optional<std::uint32_t> serial = source->VolumeSerialNumber("C:\\");
  ASSERT_TRUE(serial.has_value());
  EXPECT_EQ(source->VolumeSerialNumber("C:\\"), serial);
  EXPECT_FALSE(source->VolumeSerialNumber("Q:\\").has_value());
}

#ifdef _WIN32

// Wine's WMI has base boards and the operating system but no "BIOSVersion" in Win32_BIOS
// (WBEM_E_NOT_FOUND): there the fingerprint takes the path of a machine whose WMI fails.
TEST(HardwareInfoContract, FingerprintUnderWine) {
  TURizuvivaGUID guid;
  try {
    guid.RETORNARGUID();
    ADD_FAILURE() << "Win32_BIOS.BIOSVersion was read";
  } catch (const OsError& error) {
    // The message must carry the HRESULT in hex, so that a failure for some other reason doesn't
    // pass as the expected one.
    EXPECT_NE(std::string(error.what()).find("0x80041002"), std::string::npos) << error.what();
  }

  // A fresh object, limited to the two classes that can be read here, gets past the BIOS query
  // that stopped the full run.
  TURizuvivaGUID partial;
  partial.SetMotherBoardInfo({Mb_SerialNumber, Mb_Manufacturer, Mb_Product, Mb_Model});
  partial.SetOSInfo(
      {Os_BuildNumber, Os_BuildType, Os_Manufacturer, Os_Name, Os_SerialNumber, Os_Version});
  partial.GenerateHardwareId();
  EXPECT_FALSE(partial.Buffer().empty());
  const std::string first = partial.Buffer();
  // Generating appends to the buffer instead of replacing it: after "X" a second call leaves "XX".
  // A repeatable value therefore needs a new object or exactly one call.
  partial.GenerateHardwareId();
  EXPECT_EQ(partial.Buffer(), first + first);
}

TEST(HardwareInfoContract, WmiValuesBecomeText) {
  const auto source = SystemHardwareInfo();
  const std::vector<ManagementValue> values =
      Read(*source, "Win32_OperatingSystem", {"Primary", "OSType", "Version"});
  // One instance with three properties makes three values. The size is asserted first because the
  // indexing below would otherwise run past the end.
  ASSERT_EQ(values.size(), 3u);
  // A boolean arrives as the word "True" and an integer as its decimal digits, so callers handle
  // text alone.
  EXPECT_EQ(values[0], ManagementValue::Text("True"));
  EXPECT_EQ(values[1], ManagementValue::Text("18"));  // WINNT
  EXPECT_EQ(values[2].kind, Kind::Text);
  EXPECT_FALSE(values[2].text.empty());
  EXPECT_THROW(Read(*source, "Win32_BIOS", {"BIOSVersion"}), OsError);

  // A byte on its own is a number; an array of numbers is one of decimal texts.
  const auto isNumber = [](const ManagementValue& value) {
    // Empty text needs its own check: find_first_not_of returns npos for it too, and it would
    // count as a number.
    return value.kind == Kind::Text && !value.text.empty() &&
           value.text.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::vector<ManagementValue> major =
      Read(*source, "Win32_BIOS", {"SystemBiosMajorVersion"});
  ASSERT_EQ(major.size(), 1u);
  EXPECT_TRUE(isNumber(major[0])) << major[0].text;
  const std::vector<ManagementValue> chassis =
      Read(*source, "Win32_SystemEnclosure", {"ChassisTypes"});
  ASSERT_EQ(chassis.size(), 1u);
  ASSERT_EQ(chassis[0].kind, Kind::Array);
  EXPECT_FALSE(chassis[0].elements.empty());
  for (const ManagementValue& element : chassis[0].elements) {
    EXPECT_TRUE(isNumber(element)) << element.text;
  }
}

#else

// Exactly 32 hex digits in upper case; lower-case digits are rejected.
bool IsFingerprint(const std::string& text) {
  return text.size() == 32 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

TEST(HardwareInfoContract, FingerprintOfThisMachine) {
  if (geteuid() != 0) RZ_SKIP() << "the DMI serial numbers are for root only";
  const test::ScratchDrive drive;
  const std::string first = TURizuvivaGUID().RETORNARGUID();
  EXPECT_TRUE(IsFingerprint(first)) << first;
  EXPECT_EQ(TURizuvivaGUID().RETORNARGUID(), first);
}

// Points every source at a private folder in place of the host's own files. A test writes just the
// files it needs, and one left unwritten plays a host that lacks it.
class HostFiles : public testing::Test {
 protected:
  HostFiles() {
    // The process id keeps test processes running at the same time apart; the removal below clears
    // what an earlier process with the same id left behind.
    root_ = std::filesystem::temp_directory_path() /
            ("rz-hardware-" + std::to_string(test::ProcessId()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "dmi");
    sources_.dmiFolder = (root_ / "dmi").string();
    sources_.osReleaseFiles = {(root_ / "etc-os-release").string(),
                               (root_ / "usr-os-release").string()};
    sources_.machineIdFile = (root_ / "machine-id").string();
    sources_.cpuInfoFile = (root_ / "cpuinfo").string();
  }
  ~HostFiles() override { std::filesystem::remove_all(root_); }

  // The name may include a subfolder, which must exist already because ofstream creates none.
  // Binary mode keeps the line ends as given.
  void Write(const std::string& name, const std::string& contents) const {
    std::ofstream(root_ / name, std::ios::binary) << contents;
  }

  std::filesystem::path root_;
  posix::HardwareSources sources_;
};

TEST_F(HostFiles, DmiTablesAndOsRelease) {
  Write("dmi/board_serial", "BS-77\n");
  Write("dmi/board_vendor", "ASUSTeK COMPUTER INC.\n");
  Write("dmi/bios_version", "2423\n");
  Write("dmi/bios_vendor", "American Megatrends Inc.\n");
  Write("dmi/product_serial", "System Serial Number\n");
  // Written under the second candidate path while the first stays absent, so the values below also
  // prove the fallback. The text covers escaped double quotes, single quotes, no quotes and a
  // comment line.
  Write("usr-os-release",
        "# comment\nNAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian \\\"12\\\"\"\n"
        "VERSION_ID='12'\nVENDOR_NAME=Debian\n");
  Write("machine-id", "0123456789abcdef0123456789abcdef\n");
  const auto source = posix::HostHardwareInfo(sources_);
  const ManagementValue null = ManagementValue::Null();
  const auto text = [](const char* value) { return ManagementValue::Text(value); };

  // Line ends are stripped, and the stock text "System Serial Number" is passed on unfiltered.
  // Name comes from PRETTY_NAME, not NAME. A missing DMI file gives a null in its place, whereas a
  // missing cpuinfo gives no processor instance at all, hence the empty list.
  const struct {
    const char* className;
    std::vector<std::string> properties;
    std::vector<ManagementValue> values;
  } cases[] = {
      {"Win32_BaseBoard",
       {"SerialNumber", "Manufacturer", "Product", "Model"},
       {text("BS-77"), text("ASUSTeK COMPUTER INC."), null, null}},
      {"Win32_BIOS",
       {"BIOSVersion", "BuildNumber", "Description", "Manufacturer", "Name", "SerialNumber",
        "Version"},
       {ManagementValue::Array({text("2423")}), null, text("2423"),
        text("American Megatrends Inc."), text("2423"), text("System Serial Number"), null}},
      {"Win32_OperatingSystem",
       {"Manufacturer", "Name", "SerialNumber", "Version"},
       {text("Debian"), text("Debian \"12\""), text("0123456789abcdef0123456789abcdef"),
        text("12")}},
      {"Win32_Processor", {"Name"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(*source, c.className, c.properties), c.values) << c.className;
  }
  // These two depend on the kernel running the test, so no exact text can be expected.
  const std::vector<ManagementValue> kernel =
      Read(*source, "Win32_OperatingSystem", {"BuildNumber", "BuildType"});
  ASSERT_EQ(kernel.size(), 2u);
  EXPECT_EQ(kernel[0].kind, Kind::Text);
  EXPECT_FALSE(kernel[0].text.empty());
}

TEST_F(HostFiles, ProcessorsByPhysicalPackage) {
  std::string cpuinfo;
  for (int logical = 0; logical < 4; ++logical) {
    // Logical processors 0 to 3 get physical ids 0, 0, 1, 1, which is two packages of two.
    cpuinfo += "processor\t: " + std::to_string(logical) +
               "\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
               "model name\t: Xeon " +
               std::to_string(logical / 2) +
               "\nstepping\t: 4\nphysical id\t: " + std::to_string(logical / 2) + "\n\n";
  }
  Write("cpuinfo", cpuinfo);
  const auto source = posix::HostHardwareInfo(sources_);
  const std::vector<ManagementValue> values =
      Read(*source, "Win32_Processor", {"Manufacturer", "Name", "ProcessorId", "Description"});
  // Two packages times four properties; one instance per logical processor would give 16. Index 5
  // is 1 * 4 + 1, the second package's Name.
  ASSERT_EQ(values.size(), 8u);
  EXPECT_EQ(values[0], ManagementValue::Text("GenuineIntel"));
  EXPECT_EQ(values[1], ManagementValue::Text("Xeon 0"));
  EXPECT_EQ(values[2], ManagementValue::Null());
  EXPECT_NE(values[3].text.find("Family 6 Model 85 Stepping 4"), std::string::npos);
  EXPECT_EQ(values[5], ManagementValue::Text("Xeon 1"));
}

TEST_F(HostFiles, WhatCannotBeReadFailsOnlyWhenAsked) {
  // A folder in the file's place exists but cannot be read as a file, even by root, whom
  // permission bits would not stop.
  std::filesystem::create_directories(root_ / "dmi" / "product_serial");
  Write("dmi/bios_vendor", "Vendor\n");
  const auto source = posix::HostHardwareInfo(sources_);
  // The unreadable serial number does no harm here because it isn't asked for; adding it to the
  // same query makes the whole read throw.
  EXPECT_EQ(Read(*source, "Win32_BIOS", {"Manufacturer"}),
            std::vector<ManagementValue>{ManagementValue::Text("Vendor")});
  EXPECT_THROW(Read(*source, "Win32_BIOS", {"Manufacturer", "SerialNumber"}), OsError);
  // Unknown property and class names throw, so a misspelling cannot pass for a null value.
  EXPECT_THROW(Read(*source, "Win32_BIOS", {"NoSuchProperty"}), OsError);
  EXPECT_THROW(Read(*source, "Win32_NoSuchClass", {"Name"}), OsError);

  // Without DMI tables or os-release every such property is NULL.
  sources_.dmiFolder = (root_ / "missing").string();
  const auto bare = posix::HostHardwareInfo(sources_);
  // The instance is still delivered, with one null for each property. The expected list holds two
  // default-constructed values, which must equal Null().
  EXPECT_EQ(Read(*bare, "Win32_BaseBoard", {"SerialNumber", "Product"}),
            std::vector<ManagementValue>(2));
  EXPECT_EQ(Read(*bare, "Win32_OperatingSystem", {"Name", "SerialNumber"}),
            std::vector<ManagementValue>(2));
}

#endif

}  // namespace
}  // namespace rz::platform
