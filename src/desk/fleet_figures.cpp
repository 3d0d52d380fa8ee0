#include "desk/fleet_figures.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "desk/date_text.h"

namespace rz::desk {
namespace {

namespace chrono = std::chrono;

// Each machine's last report (a fingerprint that could not be read names no machine).
constexpr const char* kLastReports =
    "select r.pc_id, r.cnpj, r.versao_depois, r.resultado, r.quando from resultados_caixas r "
    "join (select max(id) as id from resultados_caixas where programa = :prog and pc_id <> '' "
    "group by pc_id) u on r.id = u.id order by r.quando";

std::vector<FleetMachine> LastReports(ReleaseQuery& query, std::int32_t program) {
  query.SetSql(kLastReports);
  query.SetParam("prog", program);
  query.Open();
  std::vector<FleetMachine> machines;
  for (int i = 0; i < query.RecordCount(); ++i, query.Next()) {
    machines.push_back({query.FieldAsString("pc_id"), query.FieldAsString("cnpj"),
                        query.FieldAsFloat("versao_depois"), query.FieldAsString("resultado"),
                        query.FieldAsDateTime("quando")});
  }
  return machines;
}

}  // namespace

std::string OutcomeWords(const std::string& code) {
  static const std::map<std::string, std::string> kWords = {
      {"atualizada", "atualizada"},
      {"atual", "já na versão mais recente"},
      {"aguardando", "aguardando o downloader"},
      {"cota", "retida pela cota do dia"},
      {"cancelada", "cancelada pelo servidor"},
      {"agendada", "agendada"},
      {"fixada", "loja fixada abaixo"},
      {"sem_verificacao", "sem verificação (erro no banco)"},
      {"revertida", "revertida"},
      {"falhou", "falhou"},
      {"recuperada", "recuperada após interrupção"},
      {"instalada", "instalada"},
      {"instalacao_falhou", "instalação falhou"},
  };
  const auto found = kWords.find(code);
  return found == kWords.end() ? code : found->second;
}

FleetFigures ReadFleet(ReleaseStore& store, std::int32_t program, const FleetPeriod& period) {
  FleetFigures figures;
  figures.period = period;
  figures.today = store.Today();
  figures.newest = store.Newest(program).value_or(0);
  ReleaseQuery& query = store.ReadQuery();

  // 1. Where every machine stands, by its last report.
  const std::vector<FleetMachine> machines = LastReports(query, program);
  figures.machines = static_cast<int>(machines.size());
  const chrono::sys_days today = DayNumber(figures.today);
  const chrono::sys_days silentBefore = today - chrono::days(period.silentDays);
  for (const FleetMachine& machine : machines) {
    ++figures.machinesOn[machine.version];
    if (DayNumber(machine.at) < silentBefore) {
      if (figures.silentCount++ < period.machineRows) figures.silent.push_back(machine);
    }
  }
  for (auto machine = machines.rbegin(); machine != machines.rend(); ++machine) {
    if (figures.newest > 0 && machine->version < figures.newest) {
      if (figures.stuckCount++ < period.machineRows) figures.stuck.push_back(*machine);
    }
  }

  // 2. Updated today.
  query.SetSql(
      "select versao_depois, count(distinct pc_id) as n from resultados_caixas where programa = "
      ":prog and resultado = 'atualizada' and quando >= CURDATE() group by versao_depois");
  query.SetParam("prog", program);
  query.Open();
  for (int i = 0; i < query.RecordCount(); ++i, query.Next()) {
    figures.updatedToday[query.FieldAsFloat("versao_depois")] = query.FieldAsInteger("n");
  }

  // 3. What failed within the period, grouped by what the tills said.
  query.SetSql(
      "select versao_alvo, resultado, coalesce(etapa, '') as etapa, coalesce(motivo, '') as "
      "motivo, count(*) as relatos, count(distinct pc_id) as maquinas from resultados_caixas "
      "where programa = :prog and resultado in ('revertida', 'falhou', 'instalacao_falhou') and "
      "quando >= CURDATE() - INTERVAL :dias DAY group by versao_alvo, resultado, etapa, motivo "
      "order by relatos desc, versao_alvo desc limit 100");
  query.SetParam("prog", program);
  query.SetParam("dias", static_cast<std::int32_t>(period.days - 1));
  query.Open();
  for (int i = 0; i < query.RecordCount(); ++i, query.Next()) {
    figures.failures.push_back({query.FieldAsFloat("versao_alvo"), query.FieldAsString("resultado"),
                                query.FieldAsString("etapa"), query.FieldAsString("motivo"),
                                query.FieldAsInteger("relatos"), query.FieldAsInteger("maquinas")});
  }

  // 4. The chart: each machine's last report of each day, carried forward to the period's days.
  query.SetSql(
      "select r.pc_id, DATE(r.quando) as dia, r.versao_depois from resultados_caixas r join "
      "(select max(id) as id from resultados_caixas where programa = :prog and pc_id <> '' "
      "group by pc_id, DATE(quando)) u on r.id = u.id order by r.quando");
  query.SetParam("prog", program);
  query.Open();
  const chrono::sys_days first = today - chrono::days(period.days - 1);
  std::map<std::string, double> standing;
  std::vector<std::pair<chrono::sys_days, std::pair<std::string, double>>> changes;
  for (int i = 0; i < query.RecordCount(); ++i, query.Next()) {
    changes.push_back({DayNumber(query.FieldAsDateTime("dia")),
                       {query.FieldAsString("pc_id"), query.FieldAsFloat("versao_depois")}});
  }
  size_t next = 0;
  for (chrono::sys_days day = first; day <= today; day += chrono::days(1)) {
    for (; next < changes.size() && changes[next].first <= day; ++next) {
      standing[changes[next].second.first] = changes[next].second.second;
    }
    FleetDay point{DateOfDay(day), {}};
    for (const auto& [machine, version] : standing) ++point.machinesOn[version];
    figures.days.push_back(std::move(point));
  }
  return figures;
}

std::vector<MachineReport> ReadMachineReports(ReleaseStore& store, const std::string& machine,
                                              int limit, int& total) {
  ReleaseQuery& query = store.ReadQuery();
  query.SetSql("select count(*) as n from resultados_caixas where pc_id = :pc");
  query.SetParam("pc", machine);
  query.Open();
  total = query.FieldAsInteger("n");
  query.SetSql(
      "select quando, programa, canal, cnpj, versao_antes, versao_depois, versao_alvo, resultado, "
      "etapa, motivo, duracao_ms, versao_launcher from resultados_caixas where pc_id = :pc order "
      "by quando desc, id desc limit :limite");
  query.SetParam("pc", machine);
  query.SetParam("limite", static_cast<std::int32_t>(limit));
  query.Open();
  std::vector<MachineReport> reports;
  for (int i = 0; i < query.RecordCount(); ++i, query.Next()) {
    MachineReport report;
    report.at = query.FieldAsDateTime("quando");
    report.program = query.FieldAsInteger("programa");
    report.channel = query.FieldAsString("canal");
    report.cnpj = query.FieldAsString("cnpj");
    report.before = query.FieldAsFloat("versao_antes");
    report.after = query.FieldAsFloat("versao_depois");
    report.tried = query.FieldAsFloat("versao_alvo");
    report.outcome = query.FieldAsString("resultado");
    report.step = query.FieldAsString("etapa");
    report.reason = query.FieldAsString("motivo");
    report.durationMs = static_cast<long long>(query.FieldAsFloat("duracao_ms"));
    report.launcherVersion = query.FieldAsString("versao_launcher");
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace rz::desk
