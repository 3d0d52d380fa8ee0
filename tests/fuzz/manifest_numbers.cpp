// The record of the highest manifest numbers the launcher accepted, which the elevated launcher
// reads before it takes a manifest in: what it reads, written out again, is the same text, and
// raising a number never lowers another.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/manifest_numbers.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string refusal;
  auto numbers = rz::ManifestNumbers::Parse(text, refusal);
  Expect(numbers.has_value() == refusal.empty(), "a record is refused with a reason");
  if (!numbers) return 0;
  const std::string written = numbers->Text();
  std::string again;
  const auto reread = rz::ManifestNumbers::Parse(written, again);
  Expect(reread.has_value() && reread->Text() == written, "a record written out reads the same");
  const unsigned long long before = numbers->Highest("Estavel");
  const bool raised = numbers->Raise("ESTAVEL", before + 1);
  Expect((raised && numbers->Highest("estavel") == before + 1) || before == ~0ull,
         "a higher number is taken, letter case ignored");
  Expect(!numbers->Raise("Estavel", before), "a lower number is not");
  return 0;
}
