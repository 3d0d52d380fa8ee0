#include "core/update_journal.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

#include "core/path_text.h"
#include "platform/files.h"

namespace rz {
namespace {

constexpr std::string_view kFormat = "RIZUVIVA-DIARIO 1";
constexpr std::string_view kLineEnd = "\r\n";

std::string VersionText(double version) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, version);
  return std::string(text, result.ptr);
}

double ParseVersion(std::string_view text) {
  double version = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), version);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    throw std::runtime_error("versão ilegível no diário de atualização: " + std::string(text));
  }
  return version;
}

// The whole lines of the journal; a last line without its line end was cut short.
std::vector<std::string_view> WholeLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t end = text.find(kLineEnd); end != std::string_view::npos; end = text.find(kLineEnd)) {
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + kLineEnd.size());
  }
  return lines;
}

// "kind rest" split at the first blank.
std::pair<std::string_view, std::string_view> KindAndRest(std::string_view line) {
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return {line, {}};
  return {line.substr(0, blank), line.substr(blank + 1)};
}

}  // namespace

bool UpdateJournalRecord::BackedUp(const std::string& entry) const {
  return backedUp.count(UpperAsciiLetters(entry)) != 0;
}

bool UpdateJournalRecord::Added(const std::string& entry) const {
  return added.count(UpperAsciiLetters(entry)) != 0;
}

UpdateJournal::UpdateJournal(std::string path, UpdateJournalRecord record)
    : path_(std::move(path)), record_(std::move(record)) {
  for (const std::string& entry : record_.touched) touchedKeys_.insert(UpperAsciiLetters(entry));
}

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
  return UpdateJournal(path, std::move(record));
}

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
    if (kind == "confirmando" && entryView.empty()) {
      record.committing = true;
      continue;
    }
    const std::string entry(entryView);
    if (entry.empty()) {
      throw std::runtime_error("linha ilegível no diário de atualização: " + std::string(lines[i]));
    }
    const std::string key = UpperAsciiLetters(entry);
    if (kind == "inicio" || kind == "baixado") {
      if (seen.insert(key).second) record.touched.push_back(entry);
      if (kind == "baixado") record.added.insert(key);
    } else if (kind == "copia") {
      record.backedUp.insert(key);
    } else if (kind != "novo") {
      throw std::runtime_error("linha ilegível no diário de atualização: " + std::string(lines[i]));
    }
  }
  return record;
}

void UpdateJournal::Append(const std::string& line) {
  platform::AppendFileDurably(path_, line + std::string(kLineEnd));
}

void UpdateJournal::AppendUnsynced(const std::string& line) {
  platform::AppendFileBytes(path_, line + std::string(kLineEnd));
}

void UpdateJournal::NoteTouching(const std::string& entry) {
  Append("inicio " + entry);
  if (touchedKeys_.insert(UpperAsciiLetters(entry)).second) record_.touched.push_back(entry);
}

void UpdateJournal::NoteBackedUp(const std::string& entry) {
  Append("copia " + entry);
  record_.backedUp.insert(UpperAsciiLetters(entry));
}

// The recovery goes by what a note before a step promises ("inicio", "copia", "baixado"); a new
// file in place changes nothing of what it does, so this note waits for the next synced one
// instead of costing a sync of its own.
void UpdateJournal::NoteReplaced(const std::string& entry) { AppendUnsynced("novo " + entry); }

void UpdateJournal::NoteAdding(const std::string& entry) {
  Append("baixado " + entry);
  const std::string key = UpperAsciiLetters(entry);
  record_.added.insert(key);
  if (touchedKeys_.insert(key).second) record_.touched.push_back(entry);
}

void UpdateJournal::NoteCommitting() {
  Append("confirmando");
  record_.committing = true;
}

void UpdateJournal::End() {
  if (platform::FileExists(path_)) platform::RemoveFileDurably(path_);
}

}  // namespace rz
