#include "desk/fleet_pages.h"

#include <algorithm>
#include <chrono>

#include "core/number_format.h"
#include "desk/date_text.h"
#include "desk/fleet_chart.h"
#include "desk/html.h"
#include "desk/programs.h"

namespace rz::desk {
namespace {

constexpr int kPeriodDays[] = {7, 14, 30, 90};
constexpr int kSilentDays[] = {3, 7, 14, 30};
constexpr int kMachineRows[] = {20, 50, 200, 1000};

std::string V(double version) { return FormatNumber(version, "."); }

template <size_t N>
std::string Options(const int (&choices)[N], int chosen, const char* unit) {
  std::string options;
  for (const int choice : choices) {
    options += "<option value=\"" + std::to_string(choice) + "\"" +
               (choice == chosen ? " selected" : "") + ">" + std::to_string(choice) + " " + unit +
               "</option>";
  }
  return options;
}

std::string MachineLink(const std::string& machine) {
  if (machine.empty()) return "(sem identificação)";
  return "<a class=\"codigo\" href=\"/maquina/" + UrlComponent(machine) + "\">" + Html(machine) +
         "</a>";
}

// Where a table of machines stops.
std::string Cut(int shown, int total, const char* what) {
  if (total <= shown) {
    return "<p class=\"corte\">" + std::to_string(total) + " " + what + ".</p>";
  }
  return "<p class=\"corte\">As primeiras " + std::to_string(shown) + " de " +
         std::to_string(total) + " " + what + " (escolha mais linhas acima).</p>";
}

std::string MachinesTable(const char* id, const std::vector<FleetMachine>& machines) {
  std::string table = std::string("<div class=\"rolagem\"><table id=\"") + id +
                      "\"><thead><tr><th>Máquina</th><th>Versão</th><th>Último relato</th>"
                      "<th>Quando</th></tr></thead><tbody>";
  for (const FleetMachine& machine : machines) {
    table += "<tr><td>" + MachineLink(machine.machine) + "</td><td>" + Html(V(machine.version)) +
             "</td><td>" + Html(OutcomeWords(machine.outcome)) + "</td><td>" +
             Html(MomentText(machine.at)) + "</td></tr>";
  }
  if (machines.empty()) table += "<tr><td colspan=\"4\">Nenhuma.</td></tr>";
  return table + "</tbody></table></div>";
}

}  // namespace

bool IsPeriodDays(int days) {
  return std::find(std::begin(kPeriodDays), std::end(kPeriodDays), days) != std::end(kPeriodDays);
}
bool IsSilentDays(int days) {
  return std::find(std::begin(kSilentDays), std::end(kSilentDays), days) != std::end(kSilentDays);
}
bool IsMachineRows(int rows) {
  return std::find(std::begin(kMachineRows), std::end(kMachineRows), rows) !=
         std::end(kMachineRows);
}

DateTime DayBefore(const DateTime& day, int count) {
  return DateOfDay(DayNumber(day) - std::chrono::days(count));
}

std::string PeriodChooser(const std::string& page, const std::string& version,
                          const FleetPeriod& period) {
  return "<form class=\"linha periodo\" id=\"periodo\" method=\"get\" action=\"" + Html(page) +
         "\">" +
         (version.empty() || version == "0"
              ? std::string()
              : "<input type=\"hidden\" name=\"versao\" value=\"" + Html(version) + "\">") +
         "<label>Período <select name=\"dias\">" + Options(kPeriodDays, period.days, "dias") +
         "</select></label><label>Sem notícia há <select name=\"silencio\">" +
         Options(kSilentDays, period.silentDays, "dias") +
         "</select></label><label>Linhas <select name=\"linhas\">" +
         Options(kMachineRows, period.machineRows, "linhas") +
         "</select></label><button type=\"submit\">Mostrar</button></form>";
}

std::string FleetSection(const FleetFigures& fleet) {
  std::string section = "<section id=\"frota\"><h2>Frota (pelos relatos dos caixas)</h2>";
  section += "<p class=\"legenda\">" + std::to_string(fleet.machines) +
             " máquinas relataram; cada uma conta pela versão do seu último relato. Período: os "
             "últimos " +
             std::to_string(fleet.period.days) + " dias (desde " +
             Html(DayText(DayBefore(fleet.today, fleet.period.days - 1))) + ").</p>";
  section +=
      "<div class=\"rolagem\"><table id=\"frota-versoes\"><thead><tr><th>Versão</th><th>Máquinas"
      "</th><th>Atualizadas hoje</th></tr></thead><tbody>";
  for (auto it = fleet.machinesOn.rbegin(); it != fleet.machinesOn.rend(); ++it) {
    const auto today = fleet.updatedToday.find(it->first);
    section += "<tr data-versao=\"" + Html(V(it->first)) + "\"><td>" + Html(V(it->first)) +
               "</td><td class=\"maquinas\">" + std::to_string(it->second) +
               "</td><td class=\"hoje\">" +
               std::to_string(today == fleet.updatedToday.end() ? 0 : today->second) + "</td></tr>";
  }
  if (fleet.machinesOn.empty()) section += "<tr><td colspan=\"3\">Nenhum relato.</td></tr>";
  section += "</tbody></table></div>";

  section += "<h3>Versões da frota por dia</h3>" + FleetChart(fleet.days);

  section +=
      "<h3>Revertidas e falhas no período</h3><div class=\"rolagem\"><table id=\"falhas\"><thead>"
      "<tr><th>Versão</th><th>Resultado</th><th>Etapa</th><th>Motivo (linha do log)</th>"
      "<th>Relatos</th><th>Máquinas</th></tr></thead><tbody>";
  for (const FailureGroup& group : fleet.failures) {
    section += "<tr data-versao=\"" + Html(V(group.version)) + "\"><td>" + Html(V(group.version)) +
               "</td><td>" + Html(OutcomeWords(group.outcome)) + "</td><td>" + Html(group.step) +
               "</td><td class=\"motivo\">" + Html(group.reason) + "</td><td class=\"relatos\">" +
               std::to_string(group.reports) + "</td><td>" + std::to_string(group.machines) +
               "</td></tr>";
  }
  if (fleet.failures.empty()) section += "<tr><td colspan=\"6\">Nenhuma.</td></tr>";
  section += "</tbody></table></div>";

  section += "<h3 id=\"silencio\">Sem notícia há mais de " +
             std::to_string(fleet.period.silentDays) +
             " dias: " + std::to_string(fleet.silentCount) + "</h3>" +
             Cut(static_cast<int>(fleet.silent.size()), fleet.silentCount, "máquinas") +
             MachinesTable("sem-noticia", fleet.silent);
  section += "<h3 id=\"atrasadas\">Abaixo da versão mais recente (" + Html(V(fleet.newest)) +
             "): " + std::to_string(fleet.stuckCount) + "</h3>" +
             Cut(static_cast<int>(fleet.stuck.size()), fleet.stuckCount, "máquinas") +
             MachinesTable("abaixo", fleet.stuck);
  return section + "</section>";
}

std::string MachinePage(const Viewer& viewer, const std::string& machine,
                        const std::vector<MachineReport>& reports, int total) {
  std::string body = "<p class=\"codigo\" id=\"maquina\">" + Html(machine) + "</p>";
  body += Cut(static_cast<int>(reports.size()), total, "relatos, os mais recentes primeiro");
  body +=
      "<div class=\"rolagem\"><table id=\"relatos\"><thead><tr><th>Quando</th><th>Programa</th>"
      "<th>Antes</th><th>Depois</th><th>Tentada</th><th>Resultado</th><th>Etapa</th><th>Motivo"
      "</th><th>Duração</th><th>Launcher</th><th>CNPJ</th></tr></thead><tbody>";
  for (const MachineReport& report : reports) {
    body += "<tr><td>" + Html(MomentText(report.at)) + "</td><td>" +
            Html(std::to_string(report.program) + " " + report.channel) + "</td><td>" +
            Html(V(report.before)) + "</td><td>" + Html(V(report.after)) + "</td><td>" +
            Html(V(report.tried)) + "</td><td class=\"resultado\">" +
            Html(OutcomeWords(report.outcome)) + "</td><td>" + Html(report.step) +
            "</td><td class=\"motivo\">" + Html(report.reason) + "</td><td>" +
            std::to_string(report.durationMs / 1000) + " s</td><td>" +
            Html(report.launcherVersion) + "</td><td>" + Html(report.cnpj) + "</td></tr>";
  }
  if (reports.empty()) body += "<tr><td colspan=\"11\">Nenhum relato.</td></tr>";
  body += "</tbody></table></div>";
  return PageFrame(viewer, "Máquina", body);
}

std::string AuditPage(const Viewer& viewer, const std::vector<AuditRow>& rows, int limit) {
  std::string body = "<p class=\"corte\">" +
                     (static_cast<int>(rows.size()) >= limit
                          ? "As " + std::to_string(limit) + " mudanças mais recentes."
                          : std::to_string(rows.size()) + " mudanças.") +
                     "</p><div class=\"rolagem\"><table id=\"auditoria\"><thead><tr><th>Quando"
                     "</th><th>Quem</th><th>De onde</th><th>Ação</th><th>Programa</th><th>Versão"
                     "</th><th>CNPJ</th><th>Detalhe</th></tr></thead><tbody>";
  for (const AuditRow& row : rows) {
    body += "<tr data-acao=\"" + Html(row.action) + "\"><td>" + Html(MomentText(row.at)) +
            "</td><td>" + Html(row.user) + "</td><td>" + Html(row.origin) + "</td><td>" +
            Html(row.action) + "</td><td>" +
            (row.program ? Html(std::to_string(*row.program)) : std::string()) + "</td><td>" +
            (row.version ? Html(V(*row.version)) : std::string()) + "</td><td>" + Html(row.cnpj) +
            "</td><td class=\"motivo\">" + Html(row.detail) + "</td></tr>";
  }
  if (rows.empty()) body += "<tr><td colspan=\"8\">Nenhuma mudança.</td></tr>";
  body += "</tbody></table></div>";
  return PageFrame(viewer, "Auditoria", body);
}

}  // namespace rz::desk
