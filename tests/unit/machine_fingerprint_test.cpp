// The machine fingerprint over a property source of the test's own: which classes and
// properties are asked in which order, how each value becomes text, and the digest.
#include "release/machine_fingerprint.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/crypto.h"
#include "platform/os_error.h"

namespace rz {
namespace {

using platform::ManagementValue;
using Instance = std::map<std::string, ManagementValue>;

ManagementValue Text(const char* text) { return ManagementValue::Text(text); }

// Management data as the test sets it up; a property it does not have fails as WMI fails.
class FakeHardware final : public platform::HardwareInfo {
 public:
  // Instances by class name. The inner map sorts properties by name, so the order of values in the
  // buffer can come only from the order in which they are asked.
  std::map<std::string, std::vector<Instance>> classes;
  // Empty stands for a volume whose serial number cannot be had, which is not the same as serial
  // 0.
  std::optional<std::uint32_t> serial;
  // Both overrides write to this one log, so a test can compare the order across management
  // classes and the volume.
  std::vector<std::string> queries;

  // Goes instance by instance and, within each, in the order of the properties asked, so the first
  // board's values are all handed over before the second's. Values go to take one at a time; those
  // ahead of a missing property have already arrived when the exception leaves.
  void ReadInstances(const std::string& className, const std::vector<std::string>& properties,
                     const std::function<void(const ManagementValue&)>& take) override {
    std::string query = className + ":";
    for (const std::string& property : properties) query += " " + property;
    // Logged before the lookup, so a query that then fails is on record too.
    queries.push_back(query);
    // A class the test did not set up becomes an empty list here and yields no values, without an
    // error; tests can therefore fill in only the classes they care about.
    for (const Instance& instance : classes[className]) {
      for (const std::string& property : properties) {
        const auto found = instance.find(property);
        // A missing property throws, whereas one present as Null is handed over and becomes empty
        // text.
        if (found == instance.end()) throw platform::OsError("Not found (" + property + ")");
        take(found->second);
      }
    }
  }

  std::optional<std::uint32_t> VolumeSerialNumber(const std::string& rootPath) override {
    queries.push_back("volume " + rootPath);
    return serial;
  }
};

// Two base boards, one operating system, one BIOS, as a machine's WMI might answer.
std::unique_ptr<FakeHardware> Machine() {
  auto machine = std::make_unique<FakeHardware>();
  // Model is Null on both boards: it has to be present because the fingerprint asks for it, yet it
  // adds nothing to the buffer.
  machine->classes["Win32_BaseBoard"] = {
      {{"SerialNumber", Text("BSN-1")},
       {"Manufacturer", Text("Placas Ção")},
       {"Product", Text("B450")},
       {"Model", ManagementValue::Null()}},
      {{"SerialNumber", Text("BSN-2")},
       {"Manufacturer", Text("Outra")},
       {"Product", Text("X1")},
       {"Model", ManagementValue::Null()}},
  };
  machine->classes["Win32_OperatingSystem"] = {
      {{"BuildNumber", Text("19045")},
       {"BuildType", Text("Multiprocessor Free")},
       {"Manufacturer", Text("Microsoft Corporation")},
       {"Name", Text("Microsoft Windows 10 Pro|C:\\WINDOWS|\\Device\\Harddisk0\\Partition2")},
       {"SerialNumber", Text("00330-80000-00000-AA123")},
       {"Version", Text("10.0.19045")}},
  };
  // BIOSVersion mixes text, a number and a null in one array, which gives "[ALASKA -
  // 1072009|5,17|]" with a comma as decimal separator; the null leaves an empty place after the
  // last bar.
  machine->classes["Win32_BIOS"] = {
      {{"BIOSVersion",
        ManagementValue::Array(
            {Text("ALASKA - 1072009"), ManagementValue::Number(5.17), ManagementValue::Null()})},
       {"BuildNumber", ManagementValue::Null()},
       {"Description", Text("2423")},
       {"Manufacturer", Text("American Megatrends Inc.")},
       {"Name", Text("2423")},
       {"SerialNumber", Text("System Serial Number")},
       {"Version", Text("ALASKA - 1072009")}},
  };
  // The fingerprint does not ask for the processor; these values serve the tests that select it
  // themselves.
  machine->classes["Win32_Processor"] = {
      {{"Description", Text("Intel64 Family 6 Model 158 Stepping 10")},
       {"Manufacturer", Text("GenuineIntel")},
       {"Name", Text("Intel(R) Core(TM) i5-9400 CPU @ 2.90GHz")},
       {"ProcessorId", Text("BFEBFBFF000906EA")},
       {"UniqueId", ManagementValue::Null()}},
  };
  // Written unsigned this is 2712847316; read as a signed 32-bit number it would be negative and
  // give another digest.
  machine->serial = 0xA1B2C3D4;
  return machine;
}

// What the machine above puts into the buffer, in the ANSI code page.
const std::string kMachineBuffer =
    "BSN-1Placas \xC7\xE3oB450"
    "BSN-2OutraX1"
    "19045Multiprocessor FreeMicrosoft Corporation"
    "Microsoft Windows 10 Pro|C:\\WINDOWS|\\Device\\Harddisk0\\Partition2"
    "00330-80000-00000-AA12310.0.19045"
    "[ALASKA - 1072009|5,17|]2423American Megatrends Inc.2423System Serial NumberALASKA - 1072009";

// Writes the high half of each byte first and keeps leading zeros, so 0x0A becomes "0A" and an MD5
// digest always gives 32 characters, the form RETORNARGUID is compared in.
std::string UpperHex(const platform::Md5Digest& digest) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// The values are joined without separators, so another order of these queries or of their
// properties would change the fingerprint of the same machine.
const std::vector<std::string> kFingerprintQueries = {
    "Win32_BaseBoard: SerialNumber Manufacturer Product Model",
    "Win32_OperatingSystem: BuildNumber BuildType Manufacturer Name SerialNumber Version",
    "Win32_BIOS: BIOSVersion BuildNumber Description Manufacturer Name SerialNumber Version",
    "volume C:\\",
};

TEST(MachineFingerprint, FingerprintOfAKnownMachine) {
  auto machine = Machine();
  // Taken before the move, because machine is null afterwards; the pointer is good only while guid
  // keeps the fake alive.
  FakeHardware* asked = machine.get();
  // The second argument is the decimal separator: "," writes 5.17 as "5,17", and "." in a later
  // test writes "5.17".
  TURizuvivaGUID guid(std::move(machine), ",");

  // The accented letters reach the digest as "?", the serial number has its top bit set.
  EXPECT_EQ(guid.RETORNARGUID(), "C7B2A30EB8CD8809861612FFB9528A8F");
  // The buffer keeps the accented bytes and lacks the volume serial number: both the "?" and the
  // serial belong to the digest's input alone.
  EXPECT_EQ(guid.Buffer(), kMachineBuffer);
  EXPECT_EQ(asked->queries, kFingerprintQueries);
}

TEST(MachineFingerprint, SelectionsAndBufferFromBeforeHaveNoEffect) {
  auto machine = Machine();
  FakeHardware* asked = machine.get();
  TURizuvivaGUID guid(std::move(machine), ",");
  // Leaves selections unlike the fingerprint's and a filled buffer behind. RETORNARGUID has to
  // replace both, or the result would depend on earlier calls.
  guid.SetMotherBoardInfo({Mb_Model});
  guid.SetBIOSInfo({});
  guid.SetProcessorInfo({Pr_Name, Pr_ProcessorId});
  guid.GenerateHardwareId();
  // Drops the queries of the call above, so that the comparison below sees only those of
  // RETORNARGUID.
  asked->queries.clear();

  EXPECT_EQ(guid.RETORNARGUID(), "C7B2A30EB8CD8809861612FFB9528A8F");
  EXPECT_EQ(guid.Buffer(), kMachineBuffer);
  EXPECT_EQ(asked->queries, kFingerprintQueries);
  // The sets keep the fingerprint's selection.
  EXPECT_EQ(guid.MotherBoardInfo(),
            TMotherBoardInfoSet({Mb_SerialNumber, Mb_Manufacturer, Mb_Product, Mb_Model}));
  EXPECT_TRUE(guid.BIOSInfo().Contains(Bs_Version));
  EXPECT_TRUE(guid.ProcessorInfo().Empty());
}

TEST(MachineFingerprint, VolumeSerialNumberIsWrittenUnsigned) {
  // The first two serials have the top bit set and would come out negative if signed, 0xFFFFFFFF
  // as "-1". Serial 0 adds "0" to the digest's input, a missing one adds nothing.
  const struct {
    std::optional<std::uint32_t> serial;
    std::string digestInput;
  } cases[] = {
      {0xFFFFFFFF, "4294967295"}, {0x80000000, "2147483648"}, {7, "7"}, {0, "0"},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto machine = std::make_unique<FakeHardware>();
    // All six properties must be there, since the fake throws for a missing one; the board and
    // BIOS classes stay unset and add nothing.
    machine->classes["Win32_OperatingSystem"] = {{{"BuildNumber", Text("1")},
                                                  {"BuildType", Text("É")},
                                                  {"Manufacturer", ManagementValue::Null()},
                                                  {"Name", Text("中")},
                                                  {"SerialNumber", Text("s")},
                                                  {"Version", Text("v")}}};
    machine->serial = c.serial;
    TURizuvivaGUID guid(std::move(machine), ",");
    // "É" is a byte of the code page, "中" is not and is "?" in the buffer already.
    EXPECT_EQ(guid.RETORNARGUID(), UpperHex(platform::Md5("1??sv" + c.digestInput)))
        << c.digestInput;
    EXPECT_EQ(guid.Buffer(), "1\xC9?sv");
  }
}

TEST(MachineFingerprint, ValueTexts) {
  // Brackets stay around an array of none or one, and a null element keeps its place between the
  // bars. 0.1 + 0.2 is not exactly 0.3 in binary, so "0,3" shows that the text is rounded below
  // full precision.
  const struct {
    const char* name;
    ManagementValue value;
    std::string text;
  } cases[] = {
      {"null", ManagementValue::Null(), ""},
      {"text", Text("ABC 123"), "ABC 123"},
      {"empty text", Text(""), ""},
      {"array", ManagementValue::Array({Text("a"), Text("b"), Text("c")}), "[a|b|c]"},
      {"empty array", ManagementValue::Array({}), "[]"},
      {"array of one", ManagementValue::Array({Text("only")}), "[only]"},
      {"null element", ManagementValue::Array({Text("a"), ManagementValue::Null(), Text("c")}),
       "[a||c]"},
      {"nested array",
       ManagementValue::Array({Text("x"), ManagementValue::Array({Text("y"), Text("z")})}),
       "[x|[y|z]]"},
      {"number", ManagementValue::Number(2.5), "2,5"},
      {"number with binary noise", ManagementValue::Number(0.1 + 0.2), "0,3"},
      {"numbers in an array",
       ManagementValue::Array({ManagementValue::Number(-1.25), ManagementValue::Number(3)}),
       "[-1,25|3]"},
      {"accented text", Text("Ação"), "A\xE7\xE3o"},
      {"text outside the code page", Text("中文"), "??"},
      {"accented text in an array", ManagementValue::Array({Text("Ç")}), "[\xC7]"},
  };
  for (const auto& c : cases) {
    auto machine = std::make_unique<FakeHardware>();
    // Product alone is enough because the selection below asks for nothing else; the buffer then
    // holds just the text of this one value.
    machine->classes["Win32_BaseBoard"] = {{{"Product", c.value}}};
    TURizuvivaGUID guid(std::move(machine), ",");
    guid.SetMotherBoardInfo({Mb_Product});
    guid.GenerateHardwareId();
    EXPECT_EQ(guid.Buffer(), c.text) << c.name;
  }
}

TEST(MachineFingerprint, GenerateHardwareIdAppendsTheSelectedPropertiesInTableOrder) {
  auto machine = Machine();
  FakeHardware* asked = machine.get();
  TURizuvivaGUID guid(std::move(machine), ".");
  EXPECT_TRUE(guid.MotherBoardInfo().Empty());
  EXPECT_TRUE(guid.OSInfo().Empty());
  EXPECT_TRUE(guid.BIOSInfo().Empty());
  EXPECT_TRUE(guid.ProcessorInfo().Empty());
  EXPECT_EQ(guid.Buffer(), "");

  // With nothing selected no query is sent at all, not even one with an empty property list.
  guid.GenerateHardwareId();
  EXPECT_EQ(guid.Buffer(), "");
  EXPECT_TRUE(asked->queries.empty());

  // Selected in any order, read in the order of the table.
  guid.SetMotherBoardInfo({Mb_Product, Mb_SerialNumber});
  // Set before the BIOS, yet asked after it: the order of the setter calls does not count either.
  guid.SetProcessorInfo({Pr_ProcessorId, Pr_Manufacturer});
  guid.SetBIOSInfo({Bs_BIOSVersion});
  guid.GenerateHardwareId();
  const std::string once = "BSN-1B450BSN-2X1[ALASKA - 1072009|5.17|]GenuineIntelBFEBFBFF000906EA";
  EXPECT_EQ(guid.Buffer(), once);
  // Unlike RETORNARGUID, this neither clears the buffer nor reuses earlier answers: the text
  // doubles and the three queries are sent again.
  guid.GenerateHardwareId();
  EXPECT_EQ(guid.Buffer(), once + once);
  const std::vector<std::string> expected = {
      "Win32_BaseBoard: SerialNumber Product",
      "Win32_BIOS: BIOSVersion",
      "Win32_Processor: Manufacturer ProcessorId",
      "Win32_BaseBoard: SerialNumber Product",
      "Win32_BIOS: BIOSVersion",
      "Win32_Processor: Manufacturer ProcessorId",
  };
  EXPECT_EQ(asked->queries, expected);
}

TEST(MachineFingerprint, AFailureOfTheManagementDataGoesToTheCaller) {
  auto machine = Machine();
  // BIOSVersion is the first BIOS property asked, so the fake throws before any BIOS value reaches
  // the buffer.
  machine->classes["Win32_BIOS"][0].erase("BIOSVersion");
  TURizuvivaGUID guid(std::move(machine), ",");
  EXPECT_THROW(guid.RETORNARGUID(), platform::OsError);
  // What was read before the failure stays in the buffer.
  EXPECT_EQ(guid.Buffer(), kMachineBuffer.substr(0, kMachineBuffer.find('[')));
}

}  // namespace
}  // namespace rz
