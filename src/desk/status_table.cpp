/*
 * Formats the release store's versions as plain text, one aligned table per program. StatusTable
 * collects the rows of a program, asking the store for each version's daily counts, and passes
 * them with a heading row to Table, which measures the columns and pads them.
 */
#include "desk/status_table.h"

#include <algorithm>
#include <vector>

#include "core/number_format.h"
#include "desk/date_text.h"
#include "desk/programs.h"
#include "platform/unicode.h"

namespace rz::desk {
namespace {

// Columns are padded by characters, not bytes: the headings hold accented letters.
size_t Width(const std::string& text) { return platform::Utf8ToUtf32(text).size(); }

// Two passes: the first finds the widest cell of each column, the second pads to it, so the
// subtraction below cannot go under zero. The last cell of a row gets no padding, which avoids
// trailing spaces.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line = " ";
    for (size_t i = 0; i < row.size(); ++i) {
      line += " " + row[i];
      if (i + 1 < row.size()) line += std::string(widths[i] - Width(row[i]) + 1, ' ');
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace

std::string StatusTable(ReleaseStore& store) {
  const std::vector<VersionRow> versions = store.Versions();
  if (versions.empty()) return "Nenhuma versão publicada.\n";
  std::string text;
  // Only the inner loop advances i, and it runs at least once because the program is taken from
  // row i itself. Rows of one program must be adjacent in versions, or that program would get
  // several tables.
  for (size_t i = 0; i < versions.size();) {
    const std::int32_t program = versions[i].program;
    std::vector<std::vector<std::string>> rows = {
        {"Versão", "Liberação", "Cota/dia", "Cancelada", "Registros por dia"}};
    for (; i < versions.size() && versions[i].program == program; ++i) {
      const VersionRow& row = versions[i];
      std::string days;
      for (const DayCount& day : store.RegistrationsPerDay(program, row.version)) {
        days += (days.empty() ? "" : ", ") + DayText(day.day) + ": " +
                std::to_string(day.registrations);
      }
      rows.push_back({FormatNumber(row.version, "."),
                      row.releaseAt.IsZero() ? "imediata" : MomentText(row.releaseAt),
                      row.dailyQuota == 0 ? "sem limite" : std::to_string(row.dailyQuota),
                      row.cancelled ? "sim" : "não", days.empty() ? "-" : days});
    }
    text += "Programa " + std::to_string(program) + " (" + ProgramName(program) + ")\n" +
            Table(rows) + "\n";
  }
  return text;
}

}  // namespace rz::desk
