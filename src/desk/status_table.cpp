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

std::string FleetText(const FleetFigures& fleet) {
  const auto V = [](double version) { return FormatNumber(version, "."); };
  std::string text = "  Frota: " + std::to_string(fleet.machines) +
                     " máquinas relataram (cada uma pela versão do último relato)\n";
  if (fleet.machines == 0) return text + "\n";
  std::vector<std::vector<std::string>> rows = {{"Versão", "Máquinas", "Atualizadas hoje"}};
  for (auto it = fleet.machinesOn.rbegin(); it != fleet.machinesOn.rend(); ++it) {
    const auto today = fleet.updatedToday.find(it->first);
    rows.push_back({V(it->first), std::to_string(it->second),
                    std::to_string(today == fleet.updatedToday.end() ? 0 : today->second)});
  }
  text += Table(rows);
  text += "  Revertidas e falhas nos últimos " + std::to_string(fleet.period.days) + " dias";
  if (fleet.failures.empty()) {
    text += ": nenhuma\n";
  } else {
    text += ":\n";
    rows = {{"Versão", "Resultado", "Etapa", "Relatos", "Máquinas", "Motivo"}};
    for (const FailureGroup& group : fleet.failures) {
      rows.push_back({V(group.version), group.outcome, group.step.empty() ? "-" : group.step,
                      std::to_string(group.reports), std::to_string(group.machines), group.reason});
    }
    text += Table(rows);
  }
  const auto machines = [&](const std::string& title, int count,
                            const std::vector<FleetMachine>& list) {
    text += "  " + title + ": " + std::to_string(count) + "\n";
    for (const FleetMachine& machine : list) {
      text += "    " + (machine.machine.empty() ? "(sem identificação)" : machine.machine) + "  " +
              V(machine.version) + "  " + MomentText(machine.at) + "\n";
    }
    if (count > static_cast<int>(list.size())) {
      text += "    (as primeiras " + std::to_string(list.size()) + ")\n";
    }
  };
  machines("Sem notícia há mais de " + std::to_string(fleet.period.silentDays) + " dias",
           fleet.silentCount, fleet.silent);
  machines("Abaixo da versão mais recente (" + V(fleet.newest) + ")", fleet.stuckCount,
           fleet.stuck);
  text += "  Versões da frota por dia:\n";
  for (const FleetDay& day : fleet.days) {
    std::string line = "    " + DayText(day.day) + ":";
    for (auto it = day.machinesOn.rbegin(); it != day.machinesOn.rend(); ++it) {
      line += " " + V(it->first) + "=" + std::to_string(it->second);
    }
    text += line + "\n";
  }
  return text + "\n";
}

}  // namespace

std::string StatusTable(ReleaseStore& store, const FleetPeriod& period) {
  const std::vector<VersionRow> versions = store.Versions();
  if (versions.empty()) return "Nenhuma versão publicada.\n";
  const DateTime now = store.Now();
  std::string text;
  for (size_t i = 0; i < versions.size();) {
    const std::int32_t program = versions[i].program;
    std::vector<std::vector<std::string>> rows = {
        {"Versão", "Liberação", "Cota", "Situação", "Limite de falhas", "Registros por dia"}};
    std::vector<std::string> reasons;
    for (size_t first = i; i < versions.size() && versions[i].program == program; ++i) {
      const VersionRow& row = versions[i];
      std::string days;
      for (const DayCount& day : store.RegistrationsPerDay(program, row.version)) {
        days += (days.empty() ? "" : ", ") + DayText(day.day) + ": " +
                std::to_string(day.registrations);
      }
      const VersionState state = StateOf(row, i == first, now);
      rows.push_back({FormatNumber(row.version, "."),
                      row.releaseAt.IsZero() ? "imediata" : MomentText(row.releaseAt),
                      QuotaText(row.dailyQuota), StateText(state),
                      row.failureThreshold
                          ? std::to_string(static_cast<int>(*row.failureThreshold * 100 + 0.5)) +
                                "% com " + std::to_string(row.minimumReports)
                          : "-",
                      days.empty() ? "-" : days});
      if (state == VersionState::kHalted) {
        reasons.push_back("  " + FormatNumber(row.version, ".") + " suspensa: " + row.haltReason);
      }
    }
    text +=
        "Programa " + std::to_string(program) + " (" + ProgramName(program) + ")\n" + Table(rows);
    for (const std::string& reason : reasons) text += reason + "\n";
    text += FleetText(ReadFleet(store, program, period));
  }
  return text;
}

}  // namespace rz::desk
