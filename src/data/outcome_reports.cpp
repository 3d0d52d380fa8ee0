#include "data/outcome_reports.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/number_format.h"

namespace rz {
namespace {

constexpr std::array<std::pair<VisitOutcome, const char*>, 13> kCodes = {{
    {VisitOutcome::kUpdated, "atualizada"},
    {VisitOutcome::kCurrent, "atual"},
    {VisitOutcome::kWaiting, "aguardando"},
    {VisitOutcome::kHeldByQuota, "cota"},
    {VisitOutcome::kCancelled, "cancelada"},
    {VisitOutcome::kScheduled, "agendada"},
    {VisitOutcome::kPinned, "fixada"},
    {VisitOutcome::kNotChecked, "sem_verificacao"},
    {VisitOutcome::kReverted, "revertida"},
    {VisitOutcome::kFailed, "falhou"},
    {VisitOutcome::kRecovered, "recuperada"},
    {VisitOutcome::kInstalled, "instalada"},
    {VisitOutcome::kInstallFailed, "instalacao_falhou"},
}};

// The columns' room; longer texts are cut, as the table would refuse them.
constexpr size_t kReasonRoom = 1000;
constexpr size_t kStepRoom = 40;
constexpr size_t kChannelRoom = 100;
constexpr size_t kLauncherVersionRoom = 40;
// The oldest moment a report is written with: one that ended longer ago (a till offline for
// months, or whose clock ran ahead) is written as of this age, so that its moment stays within
// the periods the pages look at.
constexpr std::int64_t kOldestReportSeconds = 31LL * 24 * 3600;
constexpr const char* kQueueTag = "R1";

// One line of text for a field: no tab or line break, within its room (whole UTF-8 characters).
std::string Field(const std::string& text, size_t room) {
  std::string field;
  for (const char c : text) field += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  if (field.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80) --cut;
    field.resize(cut);
  }
  return field;
}

std::string MomentText(const platform::LocalTime& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

std::optional<platform::LocalTime> ParseMoment(const std::string& text) {
  platform::LocalTime time;
  char end = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &time.year, &time.month, &time.day,
                  &time.hour, &time.minute, &time.second, &end) != 6) {
    return std::nullopt;
  }
  const std::chrono::year_month_day day{std::chrono::year(time.year),
                                        std::chrono::month(static_cast<unsigned>(time.month)),
                                        std::chrono::day(static_cast<unsigned>(time.day))};
  if (!day.ok() || time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 ||
      time.second < 0 || time.second > 59) {
    return std::nullopt;
  }
  return time;
}

bool IsFingerprint(const std::string& text) {
  return text.empty() ||
         (text.size() == 32 && text.find_first_not_of("0123456789ABCDEF") == std::string::npos);
}

bool IsCnpjDigits(const std::string& text) {
  return text.size() <= 14 && text.find_first_not_of("0123456789") == std::string::npos;
}

std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.emplace_back(
        line.substr(start, tab == std::string_view::npos ? line.npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string OutcomeCode(VisitOutcome outcome) {
  for (const auto& [value, code] : kCodes) {
    if (value == outcome) return code;
  }
  return {};
}

std::optional<VisitOutcome> OutcomeOfCode(std::string_view code) {
  for (const auto& [value, text] : kCodes) {
    if (code == text) return value;
  }
  return std::nullopt;
}

bool IsFailureOutcome(VisitOutcome outcome) {
  return outcome == VisitOutcome::kReverted || outcome == VisitOutcome::kFailed ||
         outcome == VisitOutcome::kInstallFailed;
}

std::int64_t SecondsBetween(const platform::LocalTime& from, const platform::LocalTime& to) {
  const auto seconds = [](const platform::LocalTime& time) {
    const std::chrono::sys_days day = std::chrono::year_month_day{
        std::chrono::year(time.year), std::chrono::month(static_cast<unsigned>(time.month)),
        std::chrono::day(static_cast<unsigned>(time.day))};
    return static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + time.hour * 3600 +
           time.minute * 60 + time.second;
  };
  return seconds(to) - seconds(from);
}

void InsertOutcomeReport(ReleaseQuery& query, const OutcomeReport& report,
                         const platform::LocalTime& now) {
  // A report from the future (the till's clock set back since) is taken as of now.
  const std::int64_t age =
      std::clamp<std::int64_t>(SecondsBetween(report.endedAt, now), 0, kOldestReportSeconds);
  query.SetSql(
      "insert into resultados_caixas (quando, pc_id, cnpj, programa, canal, versao_antes, "
      "versao_depois, versao_alvo, resultado, etapa, motivo, duracao_ms, versao_launcher) values "
      "(NOW() - INTERVAL :atraso SECOND, :pc_id, :cnpj, :programa, :canal, :antes, :depois, "
      ":alvo, :resultado, :etapa, :motivo, :duracao, :launcher)");
  query.SetParam("atraso", age);
  query.SetParam("pc_id", report.machine);
  query.SetParam("cnpj", report.cnpj);
  query.SetParam("programa", report.program);
  query.SetParam("canal", Field(report.channel, kChannelRoom));
  query.SetParam("antes", report.versionBefore);
  query.SetParam("depois", report.versionAfter);
  query.SetParam("alvo", report.versionTried);
  query.SetParam("resultado", OutcomeCode(report.outcome));
  query.SetParam("etapa", Field(report.step, kStepRoom));
  query.SetParam("motivo", Field(report.reason, kReasonRoom));
  query.SetParam("duracao", report.durationMs);
  query.SetParam("launcher", Field(report.launcherVersion, kLauncherVersionRoom));
  query.ExecSql();
}

std::string OutcomeQueueLine(const OutcomeReport& report) {
  const std::vector<std::string> fields = {kQueueTag,
                                           report.machine,
                                           report.cnpj,
                                           std::to_string(report.program),
                                           Field(report.channel, kChannelRoom),
                                           FormatNumber(report.versionBefore, "."),
                                           FormatNumber(report.versionAfter, "."),
                                           FormatNumber(report.versionTried, "."),
                                           OutcomeCode(report.outcome),
                                           Field(report.step, kStepRoom),
                                           Field(report.reason, kReasonRoom),
                                           std::to_string(report.durationMs),
                                           Field(report.launcherVersion, kLauncherVersionRoom),
                                           MomentText(report.endedAt)};
  std::string line;
  for (const std::string& field : fields) line += (line.empty() ? "" : "\t") + field;
  return line;
}

std::optional<OutcomeReport> ParseOutcomeQueueLine(std::string_view line) {
  const std::vector<std::string> fields = Split(line);
  if (fields.size() != 14 || fields[0] != kQueueTag) return std::nullopt;
  OutcomeReport report;
  report.machine = fields[1];
  report.cnpj = fields[2];
  const auto program = ParseInteger(fields[3]);
  const auto before = ParseNumber(fields[5], ".");
  const auto after = ParseNumber(fields[6], ".");
  const auto tried = ParseNumber(fields[7], ".");
  const auto outcome = OutcomeOfCode(fields[8]);
  const auto duration = ParseDecimalCount(fields[11]);
  const auto ended = ParseMoment(fields[13]);
  if (!IsFingerprint(report.machine) || !IsCnpjDigits(report.cnpj) || !program || !before ||
      !after || !tried || !outcome || !ended || fields[4].size() > kChannelRoom ||
      fields[9].size() > kStepRoom || fields[10].size() > kReasonRoom ||
      fields[12].size() > kLauncherVersionRoom ||
      (fields[11] != "0" && (!duration || *duration > 24ULL * 3600 * 1000))) {
    return std::nullopt;
  }
  report.program = *program;
  report.channel = fields[4];
  report.versionBefore = *before;
  report.versionAfter = *after;
  report.versionTried = *tried;
  report.outcome = *outcome;
  report.step = fields[9];
  report.reason = fields[10];
  report.durationMs = duration ? static_cast<std::int64_t>(*duration) : 0;
  report.launcherVersion = fields[12];
  report.endedAt = *ended;
  return report;
}

}  // namespace rz
