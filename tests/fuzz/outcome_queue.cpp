// A line of the till's queue of reports not yet delivered, which the elevated launcher reads back
// from the install root at a later visit: a line it takes is one it could have written (no tab or
// line break inside a field), and written out again it reads the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/outcome_reports.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rz::fuzz::Expect;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto report = rz::ParseOutcomeQueueLine(line);
  if (!report) return 0;
  const std::string written = rz::OutcomeQueueLine(*report);
  Expect(written.find_first_of("\r\n") == std::string::npos, "a report is one line");
  const auto reread = rz::ParseOutcomeQueueLine(written);
  Expect(reread.has_value() && rz::OutcomeQueueLine(*reread) == written,
         "a report written out reads the same");
  Expect(!rz::OutcomeCode(report->outcome).empty(), "a report has an outcome the table takes");
  return 0;
}
