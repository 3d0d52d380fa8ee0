#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

// The journal of an update of the installed version: a power cut or a killed launcher in the
// middle of the listing walk must leave a till that the next visit can put back whole. The
// journal is written to the disk before each step it announces, so that it always says at least
// as much as has happened:
//
//   RIZUVIVA-DIARIO 1                       format
//   versao 2.4 2.5                          the installed version and the one coming in
//   copias C:\Dezodivurov\Backups\2,4\      where the installed files go before replacement
//   inicio PDV\rizuviva.exe                 this entry is about to be touched
//   copia PDV\rizuviva.exe                  its installed file lies in the backups now
//   novo PDV\rizuviva.exe                   its new file is in place (a record only: not synced)
//   baixado PDV\novo.txt                    a file the installed version did not have is coming
//   confirmando                             the commit has begun: the new version stays
//
// UTF-8, every line ended by CR LF. The header is written whole (beside, then renamed in); a
// last line without its line end is an append cut short, and is as if never written.
namespace rz {

struct UpdateJournalRecord {
  double fromVersion = 0;
  double toVersion = 0;
  std::string backupFolder;
  // The entries in the order they were first touched, and what the journal says of each.
  std::vector<std::string> touched;
  std::set<std::string> backedUp;  // by the entry in capitals, as Windows compares names
  std::set<std::string> added;     // idem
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

  // Takes up a journal read at the start of a visit, to add to it and end it.
  static UpdateJournal Resume(const std::string& path, UpdateJournalRecord record);

  void NoteTouching(const std::string& entry);
  void NoteBackedUp(const std::string& entry);
  void NoteReplaced(const std::string& entry);
  void NoteAdding(const std::string& entry);
  void NoteCommitting();

  // The update is committed or reverted: the journal goes.
  void End();

  const UpdateJournalRecord& Record() const { return record_; }

 private:
  UpdateJournal(std::string path, UpdateJournalRecord record);
  void Append(const std::string& line);
  void AppendUnsynced(const std::string& line);

  std::string path_;
  UpdateJournalRecord record_;
  std::set<std::string> touchedKeys_;  // the entries of record_.touched in capitals
};

}  // namespace rz
