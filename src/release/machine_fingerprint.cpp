/*
 * Builds a machine fingerprint by joining WMI property texts and a volume serial number and
 * hashing them with MD5. RETORNARGUID drives it: it resets the buffer and the sets, lets
 * GenerateHardwareId append each value in ANSI bytes, then turns the buffer into UTF-16, adds the
 * serial and hashes one byte per code unit. The digest depends on the order of the tables and
 * classes and on each conversion, so a change to one of them can give a known machine a new
 * fingerprint.
 */
#include "release/machine_fingerprint.h"

#include <array>
#include <vector>

#include "core/number_format.h"
#include "platform/codepage.h"
#include "platform/crypto.h"
#include "platform/regional.h"
#include "platform/unicode.h"

namespace rz {
namespace {

// The WMI properties of each set, in the order of its enumerators.
constexpr std::array<const char*, 4> kBaseBoardProperties = {"SerialNumber", "Manufacturer",
                                                             "Product", "Model"};
constexpr std::array<const char*, 6> kOperatingSystemProperties = {
    "BuildNumber", "BuildType", "Manufacturer", "Name", "SerialNumber", "Version"};
constexpr std::array<const char*, 7> kBiosProperties = {
    "BIOSVersion", "BuildNumber", "Description", "Manufacturer", "Name", "SerialNumber", "Version"};
constexpr std::array<const char*, 5> kProcessorProperties = {"Description", "Manufacturer", "Name",
                                                             "ProcessorId", "UniqueId"};

// The index is both the enumerator's value and the table position, so the result follows the table
// whatever order the members were included in: Os_Name (3) and Os_BuildNumber (0) give
// "BuildNumber", "Name".
template <typename E, size_t N>
std::vector<std::string> Selected(EnumSet<E> set, const std::array<const char*, N>& table) {
  std::vector<std::string> properties;
  for (size_t i = 0; i < N; ++i) {
    if (set.Contains(static_cast<E>(i))) properties.emplace_back(table[i]);
  }
  return properties;
}

// Sets the N lowest bits: 0x0F for the four base board properties, 0x7F for the seven of the BIOS.
// N must not exceed eight, the bits that an EnumSet has.
template <typename E, size_t N>
constexpr EnumSet<E> All() {
  EnumSet<E> set;
  for (size_t i = 0; i < N; ++i) set.Include(static_cast<E>(i));
  return set;
}

// NULL is nothing; an array is its elements' texts between brackets, separated by "|".
std::string ValueText(const platform::ManagementValue& value, const std::string& decimalSeparator) {
  using Kind = platform::ManagementValue::Kind;
  switch (value.kind) {
    case Kind::Null:
      return {};
    case Kind::Text:
      return value.text;
    case Kind::Number:
      return FormatNumber(value.number, decimalSeparator);
    case Kind::Array: {
      std::string text = "[";
      for (size_t i = 0; i < value.elements.size(); ++i) {
        if (i > 0) text += "|";
        // A null element still keeps its place: "a", null, "b" becomes "[a||b]". An empty array
        // gives "[]", unlike a null value, which gives no text.
        text += ValueText(value.elements[i], decimalSeparator);
      }
      return text + "]";
    }
  }
  return {};
}

std::string UpperHex(const platform::Md5Digest& digest) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : digest) {
    // High half first, so the byte 0x3A becomes "3A" and the 16 bytes of a digest 32 digits.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace

TURizuvivaGUID::TURizuvivaGUID()
    : TURizuvivaGUID(platform::SystemHardwareInfo(),
                     platform::UserRegionalFormats().decimalSeparator) {}

// The source must not be null: both generating methods call it without a check.
TURizuvivaGUID::TURizuvivaGUID(std::unique_ptr<platform::HardwareInfo> source,
                               std::string decimalSeparator)
    : source_(std::move(source)), decimalSeparator_(std::move(decimalSeparator)) {}

void TURizuvivaGUID::GenerateHardwareId() {
  const struct {
    const char* className;
    std::vector<std::string> properties;
  } classes[] = {
      {"Win32_BaseBoard", Selected(FMotherBoardInfo, kBaseBoardProperties)},
      {"Win32_OperatingSystem", Selected(FOSInfo, kOperatingSystemProperties)},
      {"Win32_BIOS", Selected(FBIOSInfo, kBiosProperties)},
      {"Win32_Processor", Selected(FProcessorInfo, kProcessorProperties)},
  };
  for (const auto& visited : classes) {
    if (visited.properties.empty()) continue;
    source_->ReadInstances(visited.className, visited.properties,
                           [this](const platform::ManagementValue& value) {
                             FBuffer += platform::Utf8ToAnsi(ValueText(value, decimalSeparator_));
                           });
  }
}

std::string TURizuvivaGUID::RETORNARGUID() {
  // 1. A fresh buffer.
  FBuffer.clear();

  // 2. Everything of the base board, the operating system and the BIOS; no processor.
  FMotherBoardInfo = All<TMotherBoardInfo, kBaseBoardProperties.size()>();
  FOSInfo = All<TOSInfo, kOperatingSystemProperties.size()>();
  FBIOSInfo = All<TBIOSInfo, kBiosProperties.size()>();
  // The empty set makes GenerateHardwareId pass over Win32_Processor.
  FProcessorInfo = {};

  // 3.
  GenerateHardwareId();

  // 4. Back from the ANSI code page to text.
  std::u16string text = platform::Utf8ToUtf16(platform::AnsiToUtf8(FBuffer));

  // 5. The volume's serial number as an unsigned decimal; a volume that cannot be read adds
  // nothing.
  if (const auto serial = source_->VolumeSerialNumber("C:\\")) {
    text += platform::Utf8ToUtf16(std::to_string(*serial));
  }

  // 6. One byte per UTF-16 code unit: ASCII stays, everything else is "?".
  std::string bytes;
  bytes.reserve(text.size());
  for (char16_t unit : text) bytes.push_back(unit < 128 ? static_cast<char>(unit) : '?');

  // 7.
  return UpperHex(platform::Md5(bytes));
}

}  // namespace rz
