// The journal of an update: what a crash leaves in it is read back as far as it was written.
#include "core/update_journal.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/layout.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

// The three lines a journal must open with. Versions are written with a point whatever the
// regional formats, while the backup folder's name has a comma.
const std::string kHeader =
    "RIZUVIVA-DIARIO 1\r\nversao 2.4 2.5\r\ncopias C:\\Dezodivurov\\Backups\\2,4\\\r\n";

class UpdateJournalTest : public testing::Test {
 protected:
  UpdateJournalTest() { drive_.CreateInstallRoot(); }
  test::ScratchDrive drive_;
};

TEST_F(UpdateJournalTest, WhatIsWrittenIsReadBack) {
  // A journal that does not exist reads as no record, without an exception; a damaged one throws.
  EXPECT_FALSE(UpdateJournal::Read(kUpdateJournalPath));
  UpdateJournal journal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.4, 2.5, "C:\\Dezodivurov\\Backups\\2,4\\");
  // The path runs to the end of the line, so the space in "a b.exe" needs no quoting.
  journal.NoteTouching("PDV\\a b.exe");
  journal.NoteBackedUp("PDV\\a b.exe");
  journal.NoteReplaced("PDV\\a b.exe");
  journal.NoteTouching("PDV\\c.txt");
  journal.NoteAdding("PDV\\novo.txt");
  EXPECT_EQ(test::ReadBytes(kUpdateJournalPath),
            kHeader +
                "inicio PDV\\a b.exe\r\ncopia PDV\\a b.exe\r\nnovo PDV\\a b.exe\r\n"
                "inicio PDV\\c.txt\r\nbaixado PDV\\novo.txt\r\n");
  auto record = UpdateJournal::Read(kUpdateJournalPath);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->fromVersion, 2.4);
  EXPECT_EQ(record->toVersion, 2.5);
  EXPECT_EQ(record->backupFolder, "C:\\Dezodivurov\\Backups\\2,4\\");
  // Both "inicio" and "baixado" entries count as touched, once each and in the order noted;
  // "copia" and "novo" add no further entry.
  EXPECT_EQ(record->touched,
            (std::vector<std::string>{"PDV\\a b.exe", "PDV\\c.txt", "PDV\\novo.txt"}));
  // Paths are compared without regard to case, as Windows treats file names.
  EXPECT_TRUE(record->BackedUp("PDV\\A B.EXE"));
  EXPECT_FALSE(record->BackedUp("PDV\\c.txt"));
  EXPECT_TRUE(record->Added("PDV\\novo.txt"));
  EXPECT_FALSE(record->committing);

  journal.NoteCommitting();
  EXPECT_TRUE(UpdateJournal::Read(kUpdateJournalPath)->committing);
  // Ending the journal leaves nothing for Read to find, so a finished update is not taken for one
  // cut short.
  journal.End();
  EXPECT_FALSE(UpdateJournal::Read(kUpdateJournalPath));
}

TEST_F(UpdateJournalTest, AnAppendCutShortIsAsIfNeverWritten) {
  // The last line has no line end, so it is dropped whole. Taken as it stands, it would record a
  // backup of "PDV\a.e", a file the update never named.
  test::WriteBytes(kUpdateJournalPath, kHeader + "inicio PDV\\a.exe\r\ncopia PDV\\a.e");
  const auto record = UpdateJournal::Read(kUpdateJournalPath);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->touched, std::vector<std::string>{"PDV\\a.exe"});
  EXPECT_FALSE(record->BackedUp("PDV\\a.exe"));
}

// A note cut short in the middle of its line is cut away before the journal is written again:
// otherwise the next note runs into it ("confirconfirmando") and the journal cannot be read.
TEST_F(UpdateJournalTest, ATornLastLineIsCutAwayBeforeTheNextNote) {
  test::WriteBytes(kUpdateJournalPath, kHeader + "inicio PDV\\a.exe\r\nconfir");
  UpdateJournal journal =
      UpdateJournal::Resume(kUpdateJournalPath, *UpdateJournal::Read(kUpdateJournalPath));
  journal.NoteCommitting();
  EXPECT_EQ(test::ReadBytes(kUpdateJournalPath), kHeader + "inicio PDV\\a.exe\r\nconfirmando\r\n");
  EXPECT_TRUE(UpdateJournal::Read(kUpdateJournalPath)->committing);
}

// The plan goes to the disk in one piece; the entries it holds are noted no more, and the
// database steps and the script's progress read back.
TEST_F(UpdateJournalTest, ThePlanAndTheDatabaseStepsAreReadBack) {
  UpdateJournal journal =
      UpdateJournal::Begin(kUpdateJournalPath, 2.4, 2.5, "C:\\Dezodivurov\\Backups\\2,4\\");
  // Two spellings of one file, differing in case and slash, give a single line in the first
  // spelling. The NoteTouching and NoteAdding calls below then write nothing, while NoteBackedUp
  // still adds its line because the plan says nothing about backups.
  journal.NotePlan({"PDV\\a.exe", "pdv/A.EXE"}, {"PDV\\novo.txt"});
  journal.NoteTouching("PDV\\A.exe");
  journal.NoteAdding("PDV\\novo.txt");
  journal.NoteBackedUp("PDV\\a.exe");
  journal.NoteDatabaseSteps("Dependencias\\Script.fsql");
  journal.NoteCompared();
  journal.NoteScriptStatement(3);
  EXPECT_EQ(test::ReadBytes(kUpdateJournalPath),
            kHeader +
                "inicio PDV\\a.exe\r\nbaixado PDV\\novo.txt\r\ncopia PDV\\a.exe\r\n"
                "banco Dependencias\\Script.fsql\r\ncomparado\r\nscript 3\r\n");
  const auto record = UpdateJournal::Read(kUpdateJournalPath);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->touched, (std::vector<std::string>{"PDV\\a.exe", "PDV\\novo.txt"}));
  EXPECT_TRUE(record->Added("pdv/NOVO.TXT"));
  EXPECT_EQ(record->databaseScript, std::optional<std::string>("Dependencias\\Script.fsql"));
  EXPECT_TRUE(record->compared);
  // The number is the last statement noted, so a resumed script would go on from the fourth.
  // "script 3" alone does not mark the script as done.
  EXPECT_EQ(record->scriptStatements, 3);
  EXPECT_FALSE(record->scriptDone);
}

// Unlike a torn last line, these texts end in complete lines, so their faults cannot come from an
// append cut short and Read throws instead of skipping them. The header cases lack the backup
// line, carry another format number, use a decimal comma or leave the folder empty. The entry
// cases have an unknown word, no path, or a statement number that is zero or not a number.
TEST_F(UpdateJournalTest, ADamagedJournalIsRefused) {
  for (const std::string& text : {
           std::string("RIZUVIVA-DIARIO 1\r\nversao 2.4 2.5\r\n"),
           std::string("RIZUVIVA-DIARIO 2\r\nversao 2.4 2.5\r\ncopias C:\\B\\\r\n"),
           std::string("RIZUVIVA-DIARIO 1\r\nversao 2,4 2.5\r\ncopias C:\\B\\\r\n"),
           std::string("RIZUVIVA-DIARIO 1\r\nversao 2.4 2.5\r\ncopias \r\n"),
           kHeader + "apagado PDV\\a.exe\r\n",
           kHeader + "inicio\r\n",
           kHeader + "script 0\r\n",
           kHeader + "script três\r\n",
       }) {
    test::WriteBytes(kUpdateJournalPath, text);
    EXPECT_THROW(UpdateJournal::Read(kUpdateJournalPath), std::runtime_error) << text;
  }
}

}  // namespace
}  // namespace rz
