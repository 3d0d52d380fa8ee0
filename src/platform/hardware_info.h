#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What the machine tells about itself: the management data of its board, BIOS, processor and
// operating system (WMI on Windows; DMI, os-release, uname and cpuinfo on posix), and the serial
// number of a volume.
namespace rz::platform {

// One property value, as a small tree. Text is UTF-8 and already in its final form for its type
// (integers in decimal, a byte of an array as the character of that code, dates and booleans as
// Windows writes them); floating-point and currency values stay numbers, so that the logic can
// write them with the user's decimal separator.
struct ManagementValue {
  enum class Kind { Null, Text, Number, Array };

  Kind kind = Kind::Null;
  std::string text;
  double number = 0;
  std::vector<ManagementValue> elements;

  static ManagementValue Null() { return {}; }
  static ManagementValue Text(std::string text) {
    ManagementValue value;
    value.kind = Kind::Text;
    value.text = std::move(text);
    return value;
  }
  static ManagementValue Number(double number) {
    ManagementValue value;
    value.kind = Kind::Number;
    value.number = number;
    return value;
  }
  static ManagementValue Array(std::vector<ManagementValue> elements) {
    ManagementValue value;
    value.kind = Kind::Array;
    value.elements = std::move(elements);
    return value;
  }

  friend bool operator==(const ManagementValue&, const ManagementValue&) = default;
};

class HardwareInfo {
 public:
  virtual ~HardwareInfo() = default;

  // Runs "SELECT * FROM " + className and hands take, instance by instance in the order the
  // system returns them, the values of properties in the order asked. A failure of the query or
  // a property that cannot be read throws OsError with the system's description; whatever was
  // handed over before it stays handed over.
  virtual void ReadInstances(const std::string& className,
                             const std::vector<std::string>& properties,
                             const std::function<void(const ManagementValue&)>& take) = 0;

  // The serial number of the volume whose root is rootPath ("C:\"); nothing when it cannot be
  // read. posix: the file system that holds the mapped folder, by its id.
  virtual std::optional<std::uint32_t> VolumeSerialNumber(const std::string& rootPath) = 0;
};

// The machine's own sources.
std::unique_ptr<HardwareInfo> SystemHardwareInfo();

}  // namespace rz::platform
