// The changes the desk makes to a version under way, and the automatic halt.
#include <algorithm>
#include <cstdio>

#include "desk/date_text.h"
#include "desk/release_store.h"

namespace rz::desk {
namespace {

std::string Named(std::int32_t program, double version) {
  return "a versão " + VersionText(version) + " do programa " + std::to_string(program);
}

std::string QuotaWords(std::int32_t quota) { return QuotaText(quota); }

std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.0f%%", share * 100);
  return text;
}

// The machines whose reports say they tried the version, and those of them that failed it at
// least once; after a resume, by the reports of the moments after it (one that came in the
// resume's own second is taken as before it). Machines, not reports: a till that reverts is let
// in again at its next start and would report its one failure at every start.
constexpr const char* kCountReports =
    "select count(distinct case when resultado in ('atualizada', 'revertida', 'falhou') then "
    "pc_id end) as tentativas, count(distinct case when resultado in ('revertida', 'falhou') "
    "then pc_id end) as falhas from resultados_caixas where programa = :prog and versao_alvo = "
    ":versao and quando > :desde";

}  // namespace

VersionState StateOf(const VersionRow& row, bool newest, const DateTime& now) {
  if (row.halted) return VersionState::kHalted;
  if (row.cancelled) return VersionState::kCancelled;
  if (!newest) return VersionState::kSuperseded;
  if (!row.releaseAt.IsZero() && row.releaseAt > now) return VersionState::kScheduled;
  return VersionState::kActive;
}

std::string StateText(VersionState state) {
  switch (state) {
    case VersionState::kScheduled:
      return "agendada";
    case VersionState::kActive:
      return "ativa";
    case VersionState::kSuperseded:
      return "substituída";
    case VersionState::kHalted:
      return "suspensa";
    case VersionState::kCancelled:
      return "cancelada";
  }
  return "";
}

std::string QuotaText(std::int32_t quota) {
  if (quota == 0) return "sem limite";
  if (quota < 0) return "ninguém (cota negativa)";
  return std::to_string(quota) + " por dia";
}

VersionRow ReleaseStore::LockVersion(std::int32_t program, double version) {
  query_.SetSql(
      "select programa, versao, cancelado, data_release, quantidade_dia, suspensa, "
      "suspensa_motivo, limite_falhas, minimo_relatos, relatos_desde from versoes where programa "
      "= :prog and versao = :versao for update");
  query_.SetParam("prog", program);
  query_.SetParam("versao", version);
  query_.Open();
  if (query_.IsEmpty()) throw ChangeRefused(Named(program, version) + " não existe");
  return ReadVersionRow(query_);
}

void ReleaseStore::MarkHalted(std::int32_t program, double version, const std::string& reason) {
  query_.SetSql(
      "update versoes set cancelado = true, suspensa = true, suspensa_motivo = :motivo where "
      "programa = :prog and versao = :versao");
  query_.SetParam("motivo", reason);
  query_.SetParam("prog", program);
  query_.SetParam("versao", version);
  query_.ExecSql();
}

void ReleaseStore::Halt(std::int32_t program, double version, const std::string& reason,
                        const Actor& who) {
  InTransaction([&] {
    const VersionRow row = LockVersion(program, version);
    if (row.halted) throw ChangeRefused(Named(program, version) + " já está suspensa");
    if (row.cancelled) throw ChangeRefused(Named(program, version) + " já está cancelada");
    MarkHalted(program, version, reason);
    Audit(who, "suspender", program, version, "", reason);
  });
}

void ReleaseStore::Resume(std::int32_t program, double version, const Actor& who) {
  InTransaction([&] {
    const VersionRow row = LockVersion(program, version);
    if (!row.cancelled) throw ChangeRefused(Named(program, version) + " não está suspensa");
    query_.SetSql(
        "update versoes set cancelado = false, suspensa = false, suspensa_motivo = NULL, "
        "relatos_desde = NOW() where programa = :prog and versao = :versao");
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.ExecSql();
    Audit(who, "retomar", program, version, "",
          row.halted ? "estava suspensa: " + row.haltReason : "estava cancelada");
  });
}

void ReleaseStore::SetQuota(std::int32_t program, double version, std::int32_t quota,
                            const Actor& who) {
  if (quota < 0) throw ChangeRefused("cota diária negativa: para parar uma versão, suspenda-a");
  InTransaction([&] {
    const VersionRow row = LockVersion(program, version);
    if (row.dailyQuota == quota) {
      throw ChangeRefused(Named(program, version) + " já tem a cota " + QuotaWords(quota));
    }
    query_.SetSql(
        "update versoes set quantidade_dia = :cota where programa = :prog and versao = :versao");
    query_.SetParam("cota", quota);
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.ExecSql();
    Audit(who, "cota", program, version, "",
          "de " + QuotaWords(row.dailyQuota) + " para " + QuotaWords(quota));
  });
}

void ReleaseStore::SetReleaseMoment(std::int32_t program, double version, const DateTime& moment,
                                    const Actor& who) {
  const auto text = [](const DateTime& at) {
    return at.IsZero() ? std::string("imediata") : MomentText(at);
  };
  InTransaction([&] {
    const VersionRow row = LockVersion(program, version);
    if (row.releaseAt == moment) {
      throw ChangeRefused(Named(program, version) + " já tem a liberação " + text(moment));
    }
    if (moment.IsZero()) {
      query_.SetSql(
          "update versoes set data_release = NULL where programa = :prog and versao = :versao");
    } else {
      query_.SetSql(
          "update versoes set data_release = :quando where programa = :prog and versao = :versao");
      query_.SetParam("quando", moment);
    }
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.ExecSql();
    Audit(who, "liberacao", program, version, "",
          "de " + text(row.releaseAt) + " para " + text(moment));
  });
}

void ReleaseStore::SetFailureThreshold(std::int32_t program, double version,
                                       std::optional<double> share, std::int32_t minimumReports,
                                       const Actor& who) {
  if (share && (!(*share > 0) || *share > 1)) {
    throw ChangeRefused("limite de falhas fora de 0 a 100%");
  }
  if (share && minimumReports < 1) throw ChangeRefused("mínimo de relatos menor que 1");
  const auto text = [](std::optional<double> s, std::int32_t minimum) {
    return s ? Percent(*s) + " com ao menos " + std::to_string(minimum) + " relatos"
             : std::string("nenhum");
  };
  InTransaction([&] {
    const VersionRow row = LockVersion(program, version);
    if (share) {
      query_.SetSql(
          "update versoes set limite_falhas = :limite, minimo_relatos = :minimo where programa = "
          ":prog and versao = :versao");
      query_.SetParam("limite", *share);
      query_.SetParam("minimo", minimumReports);
    } else {
      query_.SetSql(
          "update versoes set limite_falhas = NULL, minimo_relatos = NULL where programa = :prog "
          "and versao = :versao");
    }
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.ExecSql();
    Audit(who, "limite", program, version, "",
          "de " + text(row.failureThreshold, row.minimumReports) + " para " +
              text(share, minimumReports));
  });
}

std::optional<std::pair<std::int32_t, double>> ReleaseStore::LastStandingPublication() {
  query_.SetSql(
      "select p.programa, p.versao from auditoria_publicacao p where p.acao = 'publicar' and not "
      "exists (select 1 from auditoria_publicacao r where r.acao = 'retirar' and r.programa = "
      "p.programa and r.versao = p.versao and r.id > p.id) order by p.id desc limit 1");
  query_.Open();
  if (query_.RecordCount() == 0) return std::nullopt;
  return std::make_pair(query_.FieldAsInteger("programa"), query_.FieldAsFloat("versao"));
}

bool ReleaseStore::Touched(std::int32_t program, double version) {
  // Registrations and reports say which tills took the version, but not all of them: a version
  // without a daily quota (0) lets tills in without a registration, and reports are best effort.
  // So a version that is or was without a quota counts as taken once its release moment could
  // have come on any till's clock (a day's margin for clocks and time zones), and so does one
  // whose release moment was changed.
  query_.SetSql(
      "select (select count(*) from versoes_clientes where prog_id = :prog and versao = :versao) "
      "+ (select count(*) from resultados_caixas where programa = :prog and versao_alvo = "
      ":versao and resultado in ('atualizada', 'revertida', 'falhou', 'recuperada')) + (select "
      "count(*) from versoes where programa = :prog and versao = :versao and (quantidade_dia = 0 "
      "or exists (select 1 from auditoria_publicacao where programa = :prog and versao = :versao "
      "and acao = 'cota')) and (data_release is null or data_release <= NOW() + INTERVAL 1 DAY "
      "or exists (select 1 from auditoria_publicacao where programa = :prog and versao = :versao "
      "and acao = 'liberacao'))) as n");
  query_.SetParam("prog", program);
  query_.SetParam("versao", version);
  query_.Open();
  return query_.FieldAsInteger("n") > 0;
}

void ReleaseStore::RemoveVersion(std::int32_t program, double version, const Actor& who) {
  InTransaction([&] {
    LockVersion(program, version);
    if (Touched(program, version)) {
      throw ChangeRefused(
          Named(program, version) +
          " pode já estar num caixa (registrada, relatada ou liberada sem cota diária): "
          "suspenda-a em vez de "
          "retirá-la");
    }
    query_.SetSql("delete from versoes where programa = :prog and versao = :versao");
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.ExecSql();
    Audit(who, "retirar", program, version, "", "");
  });
}

std::optional<double> ReleaseStore::Newest(std::int32_t program) {
  query_.SetSql("select max(versao) as v, count(*) as n from versoes where programa = :prog");
  query_.SetParam("prog", program);
  query_.Open();
  if (query_.FieldAsInteger("n") == 0) return std::nullopt;
  return query_.FieldAsFloat("v");
}

std::vector<AuditRow> ReleaseStore::AuditRows(int limit) {
  query_.SetSql(
      "select quando, quem, origem, acao, programa, versao, cnpj, detalhe from "
      "auditoria_publicacao order by id desc limit :limite");
  query_.SetParam("limite", static_cast<std::int32_t>(limit));
  query_.Open();
  std::vector<AuditRow> rows;
  for (int i = 0; i < query_.RecordCount(); ++i, query_.Next()) {
    AuditRow row;
    row.at = query_.FieldAsDateTime("quando");
    row.user = query_.FieldAsString("quem");
    row.origin = query_.FieldAsString("origem");
    row.action = query_.FieldAsString("acao");
    if (!query_.FieldAsString("programa").empty()) row.program = query_.FieldAsInteger("programa");
    if (!query_.FieldAsString("versao").empty()) row.version = query_.FieldAsFloat("versao");
    row.cnpj = query_.FieldAsString("cnpj");
    row.detail = query_.FieldAsString("detalhe");
    rows.push_back(std::move(row));
  }
  return rows;
}

DateTime ReleaseStore::Now() {
  query_.SetSql("select NOW() as agora");
  query_.Open();
  return query_.FieldAsDateTime("agora");
}

std::vector<std::string> ReleaseStore::HaltFailingVersions(const Actor& who) {
  std::vector<std::string> halted;
  for (const VersionRow& candidate : Versions()) {
    if (candidate.cancelled || !candidate.failureThreshold) continue;
    InTransaction([&] {
      // Looked at again under the row's lock: a manager may have halted or resumed it meanwhile.
      const VersionRow row = LockVersion(candidate.program, candidate.version);
      if (row.cancelled || !row.failureThreshold) return;
      query_.SetSql(kCountReports);
      query_.SetParam("prog", row.program);
      query_.SetParam("versao", row.version);
      // Every report when the version was never resumed.
      DateTime since = row.reportsSince;
      if (since.IsZero()) {
        since.year = 1000;
        since.month = 1;
        since.day = 1;
      }
      query_.SetParam("desde", since);
      query_.Open();
      const std::int32_t tries = query_.FieldAsInteger("tentativas");
      const std::int32_t failures = query_.FieldAsInteger("falhas");
      const std::int32_t minimum = std::max<std::int32_t>(1, row.minimumReports);
      if (tries < minimum) return;
      const double share = static_cast<double>(failures) / tries;
      if (share < *row.failureThreshold) return;
      const std::string reason =
          "suspensão automática: " + std::to_string(failures) + " de " + std::to_string(tries) +
          " máquinas com a atualização revertida ou com falha (" + Percent(share) + ")" +
          (row.reportsSince.IsZero() ? "" : " desde " + MomentText(row.reportsSince)) +
          "; regra: ao menos " + Percent(*row.failureThreshold) + " com " +
          std::to_string(minimum) + " máquinas ou mais";
      MarkHalted(row.program, row.version, reason);
      Audit(who, "suspensao_auto", row.program, row.version, "", reason);
      halted.push_back(Named(row.program, row.version) + ": " + reason);
    });
  }
  return halted;
}

}  // namespace rz::desk
