// The profile (INI) functions of the posix layer over any file: every key the file holds is read
// as the Windows functions would give it, then one key is written back into the file. The
// written value must read back, and every other key must keep its value.
//
// The input is the file; its last three bytes choose the section, the key and the value of the
// write among the names the file holds and a few new ones.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_drive.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/profile_ini.h"
#include "platform/text_file.h"
#include "platform/unicode.h"

namespace rz::fuzz {
namespace {

const std::string kFile = "C:\\perfil.ini";
const std::string kAbsent = "\x01(ausente)";
constexpr size_t kMaxValueCharacters = 2047;
// Every read goes to the file; a few keys are enough to see a write disturb one.
constexpr size_t kMaxPairs = 8;

struct Names {
  std::vector<std::string> sections;
  std::vector<std::pair<std::string, std::string>> pairs;  // section, key
};

// The names that the lines of the file hold, as a reader of them would spell them.
Names NamesIn(const std::vector<std::string>& lines) {
  Names names;
  std::string section;
  for (const std::string& line : lines) {
    if (const auto name = platform::ini::SectionName(line)) {
      section = std::string(*name);
      names.sections.push_back(section);
    } else if (const auto key = platform::ini::ParseKeyLine(line);
               key && names.pairs.size() < kMaxPairs) {
      names.pairs.emplace_back(section, std::string(key->key));
    }
  }
  return names;
}

// Names and values that a write can put into a file of any encoding and a read finds again.
bool Writable(std::string_view text) {
  for (const char c : text) {
    if (c < ' ' || c > '~') return false;
  }
  return true;
}
bool WritableSection(std::string_view name) {
  return Writable(name) && !platform::ini::Trim(name).empty();
}
bool WritableKey(std::string_view name) {
  const std::string_view trimmed = platform::ini::Trim(name);
  return Writable(name) && !trimmed.empty() && name.find('=') == std::string_view::npos &&
         trimmed.front() != ';' && trimmed.front() != '[';
}

// What a read gives for a value written as it is: no blanks around it, no enclosing quotes.
std::string AsRead(std::string value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  if (value.size() > kMaxValueCharacters) value.resize(kMaxValueCharacters);
  return value;
}

template <typename T>
const T& Choose(const std::vector<T>& choices, std::uint8_t choice) {
  return choices[choice % choices.size()];
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz;
  using fuzz::Expect;
  fuzz::UseScratchDriveC();
  FuzzedDataProvider input(data, size);
  const auto sectionChoice = input.ConsumeIntegral<std::uint8_t>();
  const auto keyChoice = input.ConsumeIntegral<std::uint8_t>();
  const auto valueChoice = input.ConsumeIntegral<std::uint8_t>();
  const std::string bytes = input.ConsumeRemainingBytesAsString();
  platform::WriteFileBytes(fuzz::kFile, bytes);

  // 1. Every key of the file, as the profile functions read it.
  const fuzz::Names names = fuzz::NamesIn(platform::DecodeText(bytes).lines);
  std::vector<std::string> before;
  for (const auto& [section, key] : names.pairs) {
    const std::string value = platform::ReadProfileText(fuzz::kFile, section, key, fuzz::kAbsent);
    Expect(value.find_first_of("\r\n") == std::string::npos, "a value holds no line end");
    Expect(platform::Utf8ToUtf16(value).size() <= fuzz::kMaxValueCharacters,
           "a value is at most 2047 characters");
    before.push_back(value);
  }

  // 2. One key written: a name of the file or a new one.
  std::vector<std::string> sections = names.sections;
  sections.insert(sections.end(), {"config", "Secao Nova"});
  std::vector<std::string> keys;
  for (const auto& pair : names.pairs) keys.push_back(pair.second);
  keys.insert(keys.end(), {"versaoGeral", "chave nova"});
  const std::vector<std::string> values = {
      "1", "", "  \"entre aspas\"  ", "a=b; c", std::string(3000, 'x'), "'", "[config]"};
  const std::string& section = fuzz::Choose(sections, sectionChoice);
  const std::string& key = fuzz::Choose(keys, keyChoice);
  const std::string& value = fuzz::Choose(values, valueChoice);
  if (!fuzz::WritableSection(section) || !fuzz::WritableKey(key)) return 0;
  platform::WriteProfileText(fuzz::kFile, section, key, value);

  // 3. The value reads back; every other key keeps what it had.
  Expect(platform::ReadProfileText(fuzz::kFile, section, key, fuzz::kAbsent) == fuzz::AsRead(value),
         "a written value reads back");
  for (size_t i = 0; i < names.pairs.size(); ++i) {
    const auto& [otherSection, otherKey] = names.pairs[i];
    if (platform::EqualIgnoringCase(platform::ini::Trim(otherSection),
                                    platform::ini::Trim(section)) &&
        platform::EqualIgnoringCase(platform::ini::Trim(otherKey), platform::ini::Trim(key))) {
      continue;
    }
    Expect(
        platform::ReadProfileText(fuzz::kFile, otherSection, otherKey, fuzz::kAbsent) == before[i],
        "a write changes no other key");
  }
  return 0;
}
