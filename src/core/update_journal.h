#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

// The journal of an update of the installed version: a power cut or a killed launcher in the
// middle of the listing walk must leave a till that the next visit can put back whole, and one cut
// in the middle of the database steps must not get the old programs back over a database that the
// new version's script has already changed. The journal is written to the disk before each step
// it announces, so that it always says at least as much as has happened:
//
//   RIZUVIVA-DIARIO 1                       format
//   versao 2.4 2.5                          the installed version and the one coming in
//   copias C:\Dezodivurov\Backups\2,4\      where the installed files go before replacement
//   inicio PDV\rizuviva.exe                 this entry may be touched (its file is installed)
//   baixado PDV\novo.txt                    a file the installed version did not have may come
//   copia PDV\rizuviva.exe                  its installed file lies in the backups now
//   novo PDV\rizuviva.exe                   its new file is in place (a record only: not synced)
//   banco Dependencias\Script.fsql          every file is in: the database steps have begun, and
//                                           from here on the new version stays
//   comparado                               the comparison tool's three runs have ended
//   script 12                               the script's 12th statement is committed
//   script fim                              the script has ended
//   confirmando                             the commit has begun
//
// The walk writes its plan (every "inicio" and "baixado" line) in one piece before its first
// step; then, for each group of entries, their "copia" lines in one piece once all of them lie in
// the backups, before any new file comes in. UTF-8, every line ended by CR LF. The
// header is written whole (beside, then renamed in); a last line without its line end is an
// append cut short, is as if never written, and is cut away before the journal is written again.
namespace rz {

struct UpdateJournalRecord {
  double fromVersion = 0;
  double toVersion = 0;
  std::string backupFolder;
  // The entries in the order they were first named, and what the journal says of each.
  std::vector<std::string> touched;
  std::set<std::string> backedUp;  // by the entry's one name (CanonicalEntry)
  std::set<std::string> added;     // idem
  // The database steps: the script they run (a listing entry), whether the comparison tool's
  // runs and the script have ended, how many of the script's statements are committed.
  std::optional<std::string> databaseScript;
  bool compared = false;
  int scriptStatements = 0;
  bool scriptDone = false;
  bool committing = false;

  bool BackedUp(const std::string& entry) const;
  bool Added(const std::string& entry) const;
};

class UpdateJournal {
 public:
  // Writes a new journal at path (an earlier one is replaced) and keeps it open for the notes.
  static UpdateJournal Begin(const std::string& path, double fromVersion, double toVersion,
                             const std::string& backupFolder);

  // The journal at path; nothing when there is none. A journal whose header is not whole or
  // that holds a line it does not understand throws std::runtime_error with the reason.
  static std::optional<UpdateJournalRecord> Read(const std::string& path);

  // Takes up a journal read at the start of a visit, to add to it and end it. A last line cut
  // short is cut away first, so that what is added starts on a line of its own.
  static UpdateJournal Resume(const std::string& path, UpdateJournalRecord record);

  // The walk's plan, on the disk in one piece: the entries whose installed files it may touch,
  // and those it may bring that the installed version does not have.
  void NotePlan(const std::vector<std::string>& installed, const std::vector<std::string>& added);
  // Each note of an entry that the plan or an earlier note already holds writes nothing.
  void NoteTouching(const std::string& entry);
  void NoteBackedUp(const std::string& entry);
  // The backups of a group of entries, with one sync.
  void NoteBackedUp(const std::vector<std::string>& entries);
  void NoteReplaced(const std::string& entry);
  // The new files of a group of entries, in one write.
  void NoteReplaced(const std::vector<std::string>& entries);
  void NoteAdding(const std::string& entry);
  void NoteDatabaseSteps(const std::string& script);
  void NoteCompared();
  void NoteScriptStatement(int count);
  void NoteScriptDone();
  void NoteCommitting();

  // The update is committed or reverted: the journal goes.
  void End();

  const UpdateJournalRecord& Record() const { return record_; }

 private:
  UpdateJournal(std::string path, UpdateJournalRecord record);
  void Append(const std::string& lines);

  std::string path_;
  UpdateJournalRecord record_;
  std::set<std::string> touchedKeys_;  // the entries of record_.touched by their one name
};

}  // namespace rz
