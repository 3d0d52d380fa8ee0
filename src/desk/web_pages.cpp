#include "desk/web_pages.h"

#include <algorithm>

#include "core/number_format.h"
#include "desk/date_text.h"
#include "desk/fleet_pages.h"
#include "desk/html.h"
#include "desk/programs.h"
#include "desk/rollout_chart.h"

namespace rz::desk {
namespace {

// The single form of a version for both display and links, so a link carries the same text that
// the page shows.
std::string V(double version) { return FormatNumber(version, "."); }

// Leaves the body element open, so the caller has to close body and html. The title is escaped
// here and must come in as plain text, or it would be escaped twice.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         Html(title) +
         " — Rizuviva publicação</title><link rel=\"stylesheet\" href=\"/estilo.css\"></head>"
         "<body>";
}

// Plain text, not HTML: IndexPage escapes it in its table, and Frame does so for the page title
// and heading.
std::string ProgramTitle(std::int32_t program) {
  return "Programa " + std::to_string(program) + " · " + ProgramName(program);
}

std::string ProgramLink(std::int32_t program) { return "/programa/" + std::to_string(program); }

std::string Navigation(const std::vector<std::int32_t>& programs, std::int32_t current) {
  std::string nav = "<nav>";
  for (const std::int32_t program : programs) {
    nav += "<a href=\"" + ProgramLink(program) + "\"" +
           (program == current ? " class=\"atual\"" : "") + ">" + Html(ProgramName(program)) +
           "</a>";
  }
  return nav + "</nav>";
}

// Keys are matched as exact doubles, so the version must be the same value in the map and in the
// row, not merely one that prints alike. A version without an entry counts as 0.
int CountOf(const std::map<double, int>& counts, double version) {
  const auto found = counts.find(version);
  return found == counts.end() ? 0 : found->second;
}

// The link to a version's part of the page, with the page's period.
std::string VersionLink(const ProgramView& view, const std::string& version) {
  return ProgramLink(view.program) + "?versao=" + UrlComponent(version) +
         "&amp;dias=" + std::to_string(view.fleet.period.days) +
         "&amp;linhas=" + std::to_string(view.fleet.period.machineRows);
}

std::string ActionLink(const char* action, std::int32_t program, const std::string& version,
                       const char* label, bool danger) {
  return std::string("<a class=\"acao") + (danger ? " perigo" : "") +
         "\" href=\"/confirmar?acao=" + action + "&amp;programa=" + std::to_string(program) +
         "&amp;versao=" + UrlComponent(version) + "\">" + label + "</a> ";
}

std::string ThresholdText(const VersionRow& row) {
  if (!row.failureThreshold) return "nenhum";
  return std::to_string(static_cast<int>(*row.failureThreshold * 100 + 0.5)) + "% com " +
         std::to_string(row.minimumReports) + " relatos";
}

std::string VersionsTable(const Viewer& viewer, const ProgramView& view) {
  std::string table =
      "<div class=\"rolagem\"><table id=\"versoes\"><thead><tr><th>Versão</th><th>Liberação</th>"
      "<th>Cota (como o caixa lê)</th><th>Situação</th><th>Limite de falhas</th><th>Registros "
      "hoje</th><th>Registros</th><th></th></tr></thead><tbody>";
  for (size_t i = 0; i < view.versions.size(); ++i) {
    const VersionRow& row = view.versions[i];
    const std::string version = V(row.version);
    const VersionState state = StateOf(row, i == 0, view.now);
    table += "<tr data-versao=\"" + Html(version) + "\" data-situacao=\"" + StateText(state) +
             "\" class=\"" + StateText(state) + "\"><td><a href=\"" + VersionLink(view, version) +
             "\">" + Html(version) + "</a></td><td>" +
             (row.releaseAt.IsZero() ? "imediata" : Html(MomentText(row.releaseAt))) + "</td><td>" +
             Html(QuotaText(row.dailyQuota)) + "</td><td class=\"situacao\">" + StateText(state);
    if (state == VersionState::kHalted && !row.haltReason.empty()) {
      table += "<div class=\"motivo\">" + Html(row.haltReason) + "</div>";
    }
    table += "</td><td>" + Html(ThresholdText(row)) + "</td><td>" +
             std::to_string(CountOf(view.registeredToday, row.version)) + "</td><td>" +
             std::to_string(CountOf(view.registeredInAll, row.version)) + "</td><td>";
    if (viewer.mayChange) {
      if (row.cancelled) {
        table += ActionLink("retomar", view.program, version, "Retomar…", false);
      } else {
        table += ActionLink("suspender", view.program, version, "Suspender…", true);
        table += ActionLink("cancelar", view.program, version, "Cancelar…", true);
      }
    }
    table += "</td></tr>";
  }
  if (view.versions.empty()) table += "<tr><td colspan=\"8\">Nenhuma versão publicada.</td></tr>";
  return table + "</tbody></table></div>";
}

// The changes of the chosen version, each through its confirmation page.
std::string SteeringForms(const ProgramView& view, const VersionRow& row) {
  const std::string version = V(row.version);
  const auto form = [&](const char* action, const std::string& inputs, const char* button) {
    return std::string(
               "<form class=\"linha\" method=\"get\" action=\"/confirmar\"><input "
               "type=\"hidden\" name=\"acao\" value=\"") +
           action + "\"><input type=\"hidden\" name=\"programa\" value=\"" +
           std::to_string(view.program) + "\"><input type=\"hidden\" name=\"versao\" value=\"" +
           Html(version) + "\">" + inputs + "<button type=\"submit\" id=\"" + action + "\">" +
           button + "</button></form>";
  };
  std::string section = "<section id=\"conduzir\"><h2>Conduzir a versão " + Html(version) + "</h2>";
  section += form("cota",
                  "<label>Cota diária <input name=\"cota\" inputmode=\"numeric\" value=\"" +
                      std::to_string(std::max(0, row.dailyQuota)) + "\"></label>",
                  "Mudar cota…");
  section += form("liberacao",
                  "<label>Liberação (hora dos caixas) <input type=\"datetime-local\" "
                  "name=\"quando\"></label>",
                  "Mudar liberação…");
  section += form("limite",
                  "<label>Limite de falhas (%) <input name=\"limite\" inputmode=\"numeric\" "
                  "value=\"" +
                      (row.failureThreshold
                           ? std::to_string(static_cast<int>(*row.failureThreshold * 100 + 0.5))
                           : std::string()) +
                      "\"></label><label>Mínimo de relatos <input name=\"minimo\" "
                      "inputmode=\"numeric\" value=\"" +
                      std::to_string(std::max(1, row.minimumReports)) + "\"></label>",
                  "Mudar limite…");
  if (!row.cancelled) {
    section += form("suspender", "<label>Motivo <input name=\"motivo\" maxlength=\"200\"></label>",
                    "Suspender…");
  }
  section += form("retirar", "", "Retirar publicação…");
  return section + "</section>";
}

std::string ChartSection(const ProgramView& view) {
  const auto row =
      std::find_if(view.versions.begin(), view.versions.end(),
                   [&](const VersionRow& r) { return r.version == view.chartVersion; });
  if (row == view.versions.end()) return "";
  std::string section = "<section id=\"grafico\" data-versao=\"" + Html(V(row->version)) +
                        "\"><h2>Registros por dia · versão " + Html(V(row->version)) + "</h2>";
  section += "<p class=\"legenda\">Barras: máquinas registradas por dia (dia do servidor). ";
  section += row->dailyQuota > 0
                 ? "Linha: a cota diária de " + std::to_string(row->dailyQuota) + " máquinas."
                 : std::string("Sem cota diária.");
  const int days = view.fleet.period.days;
  int before = 0;
  const DateTime first = DayBefore(view.today, days - 1);
  for (const DayCount& day : view.chartDays) {
    if (day.day < first) before += day.registrations;
  }
  section += "</p><p class=\"corte\" id=\"corte-grafico\">Período: os últimos " +
             std::to_string(days) + " dias (desde " + Html(DayText(first)) + ")" +
             (before > 0 ? "; " + std::to_string(before) + " registros anteriores não aparecem"
                         : std::string()) +
             ".</p>" +
             RolloutChart(view.chartDays, view.today, row->releaseAt, row->dailyQuota, days);
  section += "</section>";
  return section;
}

std::string MachinesSection(const ProgramView& view) {
  int total = 0;
  for (const auto& [version, count] : view.registeredInAll) total += count;
  std::string section =
      "<section><h2>Máquinas registradas</h2><p class=\"corte\" id=\"corte-maquinas\">" +
      (total > static_cast<int>(view.machines.size())
           ? "Os " + std::to_string(view.machines.size()) + " registros mais recentes de " +
                 std::to_string(total) + "."
           : "Todos os " + std::to_string(total) + " registros.") +
      "</p><div class=\"rolagem\"><table id=\"maquinas\"><thead><tr><th>Máquina"
      "</th><th>Versão</th><th>Quando</th></tr></thead><tbody>";
  for (const Registration& machine : view.machines) {
    section += "<tr><td class=\"codigo\"><a href=\"/maquina/" + UrlComponent(machine.machine) +
               "\">" + Html(machine.machine) + "</a></td><td>" + Html(V(machine.version)) +
               "</td><td>" + Html(MomentText(machine.at)) + "</td></tr>";
  }
  if (view.machines.empty()) section += "<tr><td colspan=\"3\">Nenhuma máquina.</td></tr>";
  return section + "</tbody></table></div></section>";
}

// The pinned shops; an operator may let one go or pin another.
std::string PinsSection(const ProgramView& view, bool mayChange) {
  std::string section =
      "<section><h2>Lojas fixadas</h2><table id=\"lojas\"><thead><tr><th>CNPJ</th>"
      "<th>Versão fixada</th><th></th></tr></thead><tbody>";
  for (const StorePin& pin : view.pins) {
    section += "<tr><td>" + Html(pin.cnpj) + "</td><td>" + Html(V(pin.version)) + "</td><td>" +
               (mayChange ? "<a class=\"acao\" href=\"/confirmar?acao=liberar&amp;cnpj=" +
                                UrlComponent(pin.cnpj) + "\">Liberar…</a>"
                          : std::string()) +
               "</td></tr>";
  }
  if (view.pins.empty()) section += "<tr><td colspan=\"3\">Nenhuma loja fixada.</td></tr>";
  section += "</tbody></table>";
  if (mayChange) {
    section +=
        "<form class=\"linha\" method=\"get\" action=\"/confirmar\">"
        "<input type=\"hidden\" name=\"acao\" value=\"fixar\"><label>CNPJ <input name=\"cnpj\" "
        "required inputmode=\"numeric\"></label><label>Versão <input name=\"versao\" required>"
        "</label><button type=\"submit\">Fixar…</button></form>";
  }
  return section + "</section>";
}

}  // namespace

std::string PageFrame(const Viewer& viewer, const std::string& title, const std::string& body) {
  std::string page = Head(title);
  page +=
      "<header><a class=\"marca\" href=\"/\">Rizuviva · publicação</a><a class=\"auditoria\" "
      "href=\"/auditoria\">Auditoria</a><span class=\"quem\">" +
      Html(viewer.user) + (viewer.mayChange ? "" : " (leitura)") +
      "</span><form method=\"post\" action=\"/sair\"><input type=\"hidden\" name=\"csrf\" "
      "value=\"" +
      Html(viewer.formToken) + "\"><button type=\"submit\">Sair</button></form></header>";
  page += "<main><h1>" + Html(title) + "</h1>";
  if (!viewer.notice.empty())
    page += "<p class=\"aviso\" id=\"aviso\">" + Html(viewer.notice) + "</p>";
  page += body + "</main></body></html>\n";
  return page;
}

// Without a signed-in viewer there is no user name, token or sign-out form to show, so this page
// does not go through Frame and closes the document itself. An empty message leaves out the error
// paragraph.
std::string LoginPage(const std::string& message) {
  std::string page = Head("Entrar");
  page += "<main class=\"entrada\"><h1>Rizuviva · publicação</h1>";
  if (!message.empty()) page += "<p class=\"erro\" id=\"erro\">" + Html(message) + "</p>";
  page +=
      "<form method=\"post\" action=\"/entrar\"><label>Usuário <input name=\"usuario\" "
      "id=\"usuario\" autocomplete=\"username\" required></label><label>Senha <input "
      "type=\"password\" name=\"senha\" id=\"senha\" autocomplete=\"current-password\" "
      "required></label><button type=\"submit\" id=\"entrar\">Entrar</button></form></main>"
      "</body></html>\n";
  return page;
}

std::string IndexPage(const Viewer& viewer, const std::vector<std::int32_t>& programs,
                      const std::vector<VersionRow>& versions, const DateTime& now) {
  std::string body =
      "<div class=\"rolagem\"><table id=\"programas\"><thead><tr><th>Programa</th><th>Versão "
      "mais recente</th><th>Situação</th></tr></thead><tbody>";
  for (const std::int32_t program : programs) {
    const auto newest = std::find_if(versions.begin(), versions.end(),
                                     [&](const VersionRow& row) { return row.program == program; });
    const bool any = newest != versions.end();
    body += "<tr><td><a href=\"" + ProgramLink(program) + "\">" + Html(ProgramTitle(program)) +
            "</a></td><td>" + (any ? Html(V(newest->version)) : std::string("-")) + "</td><td>" +
            (any ? StateText(StateOf(*newest, true, now)) : std::string()) + "</td></tr>";
  }
  body += "</tbody></table></div>";
  return PageFrame(viewer, "Programas", body);
}

std::string ProgramPage(const Viewer& viewer, const ProgramView& view) {
  std::string body = Navigation(view.programs, view.program);
  body += PeriodChooser(ProgramLink(view.program), V(view.chartVersion), view.fleet.period);
  body += "<section><h2>Versões</h2>" + VersionsTable(viewer, view) + "</section>";
  body += ChartSection(view);
  if (viewer.mayChange) {
    const auto row =
        std::find_if(view.versions.begin(), view.versions.end(),
                     [&](const VersionRow& r) { return r.version == view.chartVersion; });
    if (row != view.versions.end()) body += SteeringForms(view, *row);
  }
  body += FleetSection(view.fleet);
  body += MachinesSection(view);
  if (view.program == 2) body += PinsSection(view, viewer.mayChange);
  return PageFrame(viewer, ProgramTitle(view.program), body);
}

std::string ConfirmationPage(const Viewer& viewer, const PendingAction& action) {
  std::string body = "<p class=\"pergunta\" id=\"pergunta\">" + Html(action.question) + "</p>";
  body += "<form method=\"post\" action=\"/acao\">";
  for (const auto& [name, value] : action.fields) {
    body += "<input type=\"hidden\" name=\"" + Html(name) + "\" value=\"" + Html(value) + "\">";
  }
  body += "<input type=\"hidden\" name=\"csrf\" value=\"" + Html(viewer.formToken) +
          "\"><button type=\"submit\" class=\"perigo\" id=\"confirmar\">Confirmar</button> "
          "<a href=\"" +
          Html(action.back) + "\">Voltar</a></form>";
  return PageFrame(viewer, "Confirmação", body);
}

std::string MessagePage(const Viewer& viewer, const std::string& title, const std::string& message,
                        const std::string& back) {
  return PageFrame(viewer, title,
                   "<p class=\"erro\" id=\"erro\">" + Html(message) + "</p><p><a href=\"" +
                       Html(back) + "\">Voltar</a></p>");
}

const std::string& StyleSheet() {
  static const std::string kStyle = R"(
body { margin: 0; font-family: "Liberation Sans", Arial, sans-serif; color: #1d2733;
  background: #f4f6f8; }
header { display: flex; align-items: center; gap: 1em; padding: .6em 1.5em; background: #1f4e79;
  color: #fff; }
header a.marca { color: #fff; font-weight: bold; text-decoration: none; flex: 1; }
header form { margin: 0; }
main { max-width: 1100px; margin: 0 auto; padding: 1em 1.5em 3em; }
main.entrada { max-width: 360px; margin-top: 10vh; }
main.entrada form { display: flex; flex-direction: column; gap: .8em; }
main.entrada label { display: flex; flex-direction: column; gap: .2em; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.15em; margin-top: 1.6em; }
nav { display: flex; gap: .4em; flex-wrap: wrap; }
nav a { padding: .3em .8em; border-radius: 4px; background: #dde5ee; color: #1d2733;
  text-decoration: none; }
nav a.atual { background: #1f4e79; color: #fff; }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { text-align: left; padding: .4em .7em; border-bottom: 1px solid #dde3ea; }
th { background: #eef2f6; font-weight: 600; }
tr.cancelada td { color: #8a96a3; }
form.linha label { display: flex; flex-direction: column; gap: .2em; }
td.codigo { font-family: "Liberation Mono", monospace; font-size: .9em; }
a.acao { color: #1f4e79; }
a.perigo, button.perigo { color: #a4262c; }
button { font: inherit; padding: .35em 1em; border: 1px solid #9aa8b6; border-radius: 4px;
  background: #fff; cursor: pointer; }
button.perigo { border-color: #a4262c; }
header button { background: transparent; color: #fff; border-color: #9fb8d0; }
p.aviso { padding: .6em 1em; background: #e3f1e5; border-left: 4px solid #2e7d32; }
p.erro { padding: .6em 1em; background: #fbe9e9; border-left: 4px solid #a4262c; }
p.pergunta { font-size: 1.1em; }
p.legenda { color: #52606d; font-size: .9em; }
form.linha { display: flex; gap: 1em; align-items: end; margin-top: 1em; }
svg.grafico { width: 100%; height: auto; background: #fff; border: 1px solid #dde3ea; }
svg.grafico line.eixo { stroke: #52606d; }
svg.grafico g.dia rect { fill: #4a86c5; }
svg.grafico g.dia.acima rect { fill: #c0504d; }
svg.grafico text { font-size: 20px; text-anchor: middle; fill: #1d2733; }
svg.grafico text.escala { text-anchor: end; }
svg.frota g.legenda text { text-anchor: start; }
svg.frota .v0, svg.frota g.dia rect.v0 { fill: #2e7d32; }
svg.frota .v1, svg.frota g.dia rect.v1 { fill: #4a86c5; }
svg.frota .v2, svg.frota g.dia rect.v2 { fill: #e0a030; }
svg.frota .v3, svg.frota g.dia rect.v3 { fill: #8e5ea2; }
svg.frota .v4, svg.frota g.dia rect.v4 { fill: #c0504d; }
svg.frota .v5, svg.frota g.dia rect.v5 { fill: #8a96a3; }
div.rolagem { overflow-x: auto; }
div.motivo, td.motivo { font-size: .85em; color: #52606d; overflow-wrap: anywhere; }
p.corte { color: #52606d; font-size: .9em; }
tr.suspensa td, tr.substituída td { color: #8a96a3; }
tr.suspensa td.situacao { color: #a4262c; font-weight: 600; }
header a.auditoria { color: #fff; }
section#conduzir form.linha { flex-wrap: wrap; }
@media (max-width: 600px) {
  header { flex-wrap: wrap; padding: .5em .8em; }
  main { padding: .5em .6em 2em; }
  h1 { font-size: 1.25em; }
  th, td { padding: .3em .4em; font-size: .9em; }
  form.linha { flex-wrap: wrap; gap: .5em; }
  td.codigo, a.codigo { font-size: .75em; overflow-wrap: anywhere; }
}
svg.grafico g.cota line { stroke: #1d2733; stroke-width: 2; stroke-dasharray: 6 4; }
svg.grafico g.cota text { text-anchor: end; fill: #1d2733; font-weight: bold; }
)";
  return kStyle;
}

}  // namespace rz::desk
