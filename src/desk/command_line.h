#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk/release_store.h"

namespace rz::desk {

// A usage error: the command line itself is wrong (exit code 2).
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line taken apart: the command, its positional arguments and its "--name value"
// options ("--name=value" as well); "--simular" is the one switch.
struct Parsed {
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;

  std::optional<std::string> Option(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
  }
  std::string Required(const std::string& name) const {
    if (auto value = Option(name)) return *value;
    throw UsageError("falta --" + name);
  }
};

Parsed Parse(const std::vector<std::string>& arguments);

// Refuses a command line with another number of positional arguments or an option not named.
void Expect(const Parsed& parsed, size_t minimum, size_t maximum,
            const std::set<std::string>& options);

// A version as the manifests and the gate's table write it: digits, "." before the fraction;
// blanks, signs, exponents and other separators are another spelling the vendor did not mean.
double ParseVersion(const std::string& text);

// The program code of --program, or of --channel as the gate works it out; both must agree.
std::int32_t ParseProgram(const Parsed& parsed);

// The account running the command, for the audit.
Actor CommandLineActor();

void Print(const std::string& line);

}  // namespace rz::desk
