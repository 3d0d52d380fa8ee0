// The settings file that the launcher shares with the suite's downloader ("rizuviva.ini"), as
// any program or person may have left it: its keys read as texts, integers and numbers with the
// Brazilian decimal comma, and the version rule of a visit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/layout.h"
#include "core/number_format.h"
#include "core/process_state.h"
#include "core/settings_file.h"
#include "fuzz_check.h"
#include "fuzz_drive.h"
#include "platform/files.h"

namespace rz::fuzz {
namespace {

// A number read from the file is written back as the shortest text of 15 significant digits;
// that text reads back as a number that is written as the same text.
void CheckNumberText(double value) {
  if (!std::isfinite(value)) return;
  const std::string text = FormatNumber(value, ",");
  const auto again = ParseNumber(text, ",");
  Expect(again.has_value(), "a written number reads back");
  Expect(FormatNumber(*again, ",") == text, "a number read back is written as the same text");
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz;
  fuzz::PutInputAt(kSettingsFilePath, data, size);

  platform::RegionalFormats formats;
  formats.decimalSeparator = ",";
  const SettingsFile settings(kSettingsFilePath, formats);
  // Each key once (every read goes to the file): the text, and the integer and the number that
  // ReadInteger and ReadFloat take from it.
  for (const char* key : {kKeyInstallType, kKeyRelease, kKeyVersaoGeral, kKeyVersaoGeralUp}) {
    const std::string text = settings.ReadString(kConfigSection, key, "");
    (void)ParseInteger(text);
    if (const auto number = ParseNumber(text, formats.decimalSeparator)) {
      fuzz::CheckNumberText(*number);
    }
  }
  (void)settings.ReadInteger(kConfigSection, kKeyInstallType, kNoInstallType);
  ProcessState state;
  state.versaoGeral = 1.5;
  ReadVersions(settings, state);
  fuzz::CheckNumberText(state.versaoGeral);
  fuzz::CheckNumberText(state.versaoGeralUp);
  return 0;
}
