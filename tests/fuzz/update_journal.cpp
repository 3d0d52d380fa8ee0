// The update's journal as the recovery reads it at the start of an elevated visit: whatever bytes
// lie at its path (an append cut short, a disk error, someone else's file). A journal either reads
// as a record or is refused with a reason; one that reads is taken up again (a torn last line cut
// away) and then reads as the same record.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/layout.h"
#include "core/update_journal.h"
#include "fuzz_check.h"
#include "fuzz_drive.h"
#include "platform/files.h"

namespace rz::fuzz {
namespace {

bool SameRecord(const UpdateJournalRecord& a, const UpdateJournalRecord& b) {
  return a.fromVersion == b.fromVersion && a.toVersion == b.toVersion &&
         a.backupFolder == b.backupFolder && a.touched == b.touched && a.backedUp == b.backedUp &&
         a.added == b.added && a.databaseScript == b.databaseScript && a.compared == b.compared &&
         a.scriptStatements == b.scriptStatements && a.scriptDone == b.scriptDone &&
         a.committing == b.committing;
}

}  // namespace
}  // namespace rz::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rz;
  fuzz::PutInputAt(kUpdateJournalPath, data, size);
  std::optional<UpdateJournalRecord> record;
  try {
    record = UpdateJournal::Read(kUpdateJournalPath);
  } catch (const std::runtime_error&) {
    return 0;  // refused with its reason: the recovery keeps the journal and updates nothing
  }
  fuzz::Expect(record.has_value(), "a journal that is there reads or is refused");
  fuzz::Expect(record->scriptStatements >= 0, "no negative count of committed statements");
  {
    const UpdateJournal resumed = UpdateJournal::Resume(kUpdateJournalPath, *record);
    (void)resumed;
  }
  std::optional<UpdateJournalRecord> again;
  try {
    again = UpdateJournal::Read(kUpdateJournalPath);
  } catch (const std::runtime_error&) {
    fuzz::Expect(false, "a journal taken up again still reads");
  }
  fuzz::Expect(again && fuzz::SameRecord(*record, *again),
               "a journal taken up again reads as the same record");
  return 0;
}
