/*
 * Keeps a text journal of a running update, from which its state can be rebuilt after an
 * interruption. Begin writes a three-line header, the Note methods append lines, and End removes
 * the file. Notes that change the record reach the file first and memory second, so record_ does
 * not run ahead of the journal. Read turns the file back into a record, ignoring a last line that
 * was cut short, and Resume cuts such a line off before anything is appended. Entries are compared
 * by their CanonicalEntry form but written as given.
 */
#include "core/update_journal.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "core/listing_entry.h"
#include "platform/files.h"

namespace rz {
namespace {

constexpr std::string_view kFormat = "RIZUVIVA-DIARIO 1";
constexpr std::string_view kLineEnd = "\r\n";

std::string VersionText(double version) {
  char text[64];
  // Without a precision, to_chars gives the shortest text that from_chars reads back as the same
  // double, with "." whatever the regional settings: 0.91 becomes "0.91".
  const auto result = std::to_chars(text, text + sizeof text, version);
  return std::string(text, result.ptr);
}

double ParseVersion(std::string_view text) {
  double version = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), version);
  // The whole text has to be consumed: "0.91x" stops at the "x" and is refused, as is empty text.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    throw std::runtime_error("versão ilegível no diário de atualização: " + std::string(text));
  }
  return version;
}

// The whole lines of the journal; a last line without its line end was cut short.
std::vector<std::string_view> WholeLines(std::string_view text) {
  // The views point into the caller's text, which must outlive them; Read holds its string until
  // it returns.
  std::vector<std::string_view> lines;
  for (size_t end = text.find(kLineEnd); end != std::string_view::npos; end = text.find(kLineEnd)) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + kLineEnd.size());
  }
  return lines;
}

// "kind rest" split at the first blank.
std::pair<std::string_view, std::string_view> KindAndRest(std::string_view line) {
  // Later blanks stay in the rest, so a folder such as "C:\a b" survives. A line without a blank
  // gives an empty rest, by which Read knows the bare words "confirmando" and "comparado".
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

}  // namespace

bool UpdateJournalRecord::BackedUp(const std::string& entry) const {
  return backedUp.count(CanonicalEntry(entry)) != 0;
}

bool UpdateJournalRecord::Added(const std::string& entry) const {
  return added.count(CanonicalEntry(entry)) != 0;
}

UpdateJournal::UpdateJournal(std::string path, UpdateJournalRecord record)
    : path_(std::move(path)), record_(std::move(record)) {
  // Rebuilt from the record so that a resumed journal does not note the same entries again. It
  // reads record_, because the parameter has already been moved from.
  for (const std::string& entry : record_.touched) touchedKeys_.insert(CanonicalEntry(entry));
}

// The header goes out in one write before the object exists, so no step can be noted ahead of it.
// backupFolder must not be empty: Read refuses a "copias" line with nothing after it.
UpdateJournal UpdateJournal::Begin(const std::string& path, double fromVersion, double toVersion,
                                   const std::string& backupFolder) {
  UpdateJournalRecord record;
  record.fromVersion = fromVersion;
  record.toVersion = toVersion;
  record.backupFolder = backupFolder;
  std::string header(kFormat);
  header += kLineEnd;
  header += "versao " + VersionText(fromVersion) + " " + VersionText(toVersion);
  header += kLineEnd;
  header += "copias " + backupFolder;
  header += kLineEnd;
  platform::WriteFileDurably(path, header);
  return UpdateJournal(path, std::move(record));
}

UpdateJournal UpdateJournal::Resume(const std::string& path, UpdateJournalRecord record) {
  // An append cut short left part of a line: the next one would run into it ("confirconfirmando")
  // and make the whole journal unreadable. It goes, down to the last line end.
  const std::string text = platform::ReadFileBytes(path);
  const size_t lastEnd = text.rfind(kLineEnd);
  // For a text ending in "inicio a", CR LF, "confir", this keeps everything up to and including
  // the CR LF and drops the last six bytes.
  const size_t whole = lastEnd == std::string::npos ? 0 : lastEnd + kLineEnd.size();
  if (whole != text.size())
    platform::WriteFileDurably(path, std::string_view(text).substr(0, whole));
  return UpdateJournal(path, std::move(record));
}

// No file gives nothing, while an unreadable journal throws, so a caller can tell "no update under
// way" from "state unknown".
std::optional<UpdateJournalRecord> UpdateJournal::Read(const std::string& path) {
  if (!platform::FileExists(path)) return std::nullopt;
  const std::string text = platform::ReadFileBytes(path);
  const std::vector<std::string_view> lines = WholeLines(text);
  if (lines.size() < 3 || lines[0] != kFormat) {
    throw std::runtime_error("cabeçalho do diário de atualização incompleto");
  }
  UpdateJournalRecord record;
  const auto [versionKind, versions] = KindAndRest(lines[1]);
  const auto [versionsFrom, versionsTo] = KindAndRest(versions);
  const auto [backupsKind, backupFolder] = KindAndRest(lines[2]);
  if (versionKind != "versao" || backupsKind != "copias" || backupFolder.empty()) {
    throw std::runtime_error("cabeçalho do diário de atualização ilegível");
  }
  record.fromVersion = ParseVersion(versionsFrom);
  record.toVersion = ParseVersion(versionsTo);
  record.backupFolder = std::string(backupFolder);

  std::set<std::string> seen;
  for (size_t i = 3; i < lines.size(); ++i) {
    const auto [kind, entryView] = KindAndRest(lines[i]);
    // The word counts only when it stands alone; "confirmando x" falls through to the refusal at
    // the end of the loop.
    if (kind == "confirmando" && entryView.empty()) {
      record.committing = true;
      continue;
    }
    if (kind == "comparado" && entryView.empty()) {
      record.compared = true;
      continue;
    }
    if (kind == "script") {
      // "fim" takes the place of the count, so it is tested before the number is parsed.
      if (entryView == "fim") {
        record.scriptDone = true;
        continue;
      }
      int count = 0;
      const auto result =
          std::from_chars(entryView.data(), entryView.data() + entryView.size(), count);
      if (result.ec != std::errc() || result.ptr != entryView.data() + entryView.size() ||
          count <= 0) {
        throw std::runtime_error("linha ilegível no diário de atualização: " +
                                 std::string(lines[i]));
      }
      // Each line carries a running count, not a step, so the highest one stands: 1, 2, 3 gives 3.
      record.scriptStatements = std::max(record.scriptStatements, count);
      continue;
    }
    if (kind == "banco" && !entryView.empty()) {
      record.databaseScript = std::string(entryView);
      continue;
    }
    const std::string entry(entryView);
    if (entry.empty()) {
      throw std::runtime_error("linha ilegível no diário de atualização: " + std::string(lines[i]));
    }
    const std::string key = CanonicalEntry(entry);
    if (kind == "inicio" || kind == "baixado") {
      // An entry may have both an "inicio" and a "baixado" line. It is then listed once in
      // touched, at its first place, and still counts as added.
      if (seen.insert(key).second) record.touched.push_back(entry);
      if (kind == "baixado") record.added.insert(key);
    } else if (kind == "copia") {
      record.backedUp.insert(key);
    } else if (kind != "novo") {
      // Only an unknown kind ends here; "novo" is accepted but leaves the record as it is.
      throw std::runtime_error("linha ilegível no diário de atualização: " + std::string(lines[i]));
    }
  }
  return record;
}

// The lines passed in must carry their CR LF: Read would take an unfinished one for a line cut
// short, and the next note would run into it.
void UpdateJournal::Append(const std::string& lines) { platform::AppendFileDurably(path_, lines); }

void UpdateJournal::NotePlan(const std::vector<std::string>& installed,
                             const std::vector<std::string>& added) {
  std::string lines;
  std::vector<std::string> newlyTouched;
  std::set<std::string> newlyAdded;
  // Works on a copy, so that an exception from Append leaves touchedKeys_ and record_ as they
  // were.
  std::set<std::string> keys = touchedKeys_;
  const auto plan = [&](const char* kind, const std::string& entry, bool adds) {
    const std::string key = CanonicalEntry(entry);
    if (!keys.insert(key).second) return;
    lines += kind + entry + std::string(kLineEnd);
    newlyTouched.push_back(entry);
    if (adds) newlyAdded.insert(key);
  };
  // The installed entries go first, and the first mention wins: one in both lists gets only
  // "inicio" and is not marked as added.
  for (const std::string& entry : installed) plan("inicio ", entry, false);
  for (const std::string& entry : added) plan("baixado ", entry, true);
  // With nothing new to note, the durable write is spared.
  if (lines.empty()) return;
  Append(lines);
  touchedKeys_ = std::move(keys);
  record_.touched.insert(record_.touched.end(), newlyTouched.begin(), newlyTouched.end());
  record_.added.insert(newlyAdded.begin(), newlyAdded.end());
}

void UpdateJournal::NoteTouching(const std::string& entry) {
  if (touchedKeys_.count(CanonicalEntry(entry)) != 0) return;
  Append("inicio " + entry + std::string(kLineEnd));
  touchedKeys_.insert(CanonicalEntry(entry));
  record_.touched.push_back(entry);
}

void UpdateJournal::NoteBackedUp(const std::string& entry) {
  NoteBackedUp(std::vector<std::string>{entry});
}

void UpdateJournal::NoteBackedUp(const std::vector<std::string>& entries) {
  std::string lines;
  std::set<std::string> keys;
  for (const std::string& entry : entries) {
    const std::string key = CanonicalEntry(entry);
    // The record catches entries noted by earlier calls, keys those repeated within this one.
    if (record_.backedUp.count(key) != 0 || !keys.insert(key).second) continue;
    lines += "copia " + entry + std::string(kLineEnd);
  }
  if (lines.empty()) return;
  Append(lines);
  record_.backedUp.insert(keys.begin(), keys.end());
}

// The recovery goes by what a note before a step promises ("inicio", "copia", "baixado"); a new
// file in place changes nothing of what it does, so this note waits for the next synced one
// instead of costing a sync of its own, and a group's notes go in one write.
void UpdateJournal::NoteReplaced(const std::string& entry) {
  NoteReplaced(std::vector<std::string>{entry});
}

void UpdateJournal::NoteReplaced(const std::vector<std::string>& entries) {
  std::string lines;
  // Repeats are not filtered and record_ is left alone, since Read draws nothing from "novo"
  // lines.
  for (const std::string& entry : entries) lines += "novo " + entry + std::string(kLineEnd);
  if (!lines.empty()) platform::AppendFileBytes(path_, lines);
}

void UpdateJournal::NoteAdding(const std::string& entry) {
  const std::string key = CanonicalEntry(entry);
  // Asks for added, not touched: an entry already noted with "inicio" still needs its "baixado"
  // line, or a later Read would not count it as added.
  if (record_.added.count(key) != 0) return;
  Append("baixado " + entry + std::string(kLineEnd));
  record_.added.insert(key);
  if (touchedKeys_.insert(key).second) record_.touched.push_back(entry);
}

void UpdateJournal::NoteDatabaseSteps(const std::string& script) {
  Append("banco " + script + std::string(kLineEnd));
  record_.databaseScript = script;
}

void UpdateJournal::NoteCompared() {
  Append("comparado" + std::string(kLineEnd));
  record_.compared = true;
}

// count is the total so far and must be above zero, as Read refuses anything less. Memory takes
// the latest value and Read the highest, so the two agree only while the counts grow.
void UpdateJournal::NoteScriptStatement(int count) {
  Append("script " + std::to_string(count) + std::string(kLineEnd));
  record_.scriptStatements = count;
}

void UpdateJournal::NoteScriptDone() {
  Append("script fim" + std::string(kLineEnd));
  record_.scriptDone = true;
}

void UpdateJournal::NoteCommitting() {
  Append("confirmando" + std::string(kLineEnd));
  record_.committing = true;
}

void UpdateJournal::End() {
  // The check lets End be called again, or with the file already gone, without trying to remove
  // it.
  if (platform::FileExists(path_)) platform::RemoveFileDurably(path_);
}

}  // namespace rz
