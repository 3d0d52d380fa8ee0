#include "desk/release_store.h"

#include "core/digits.h"
#include "core/number_format.h"
#include "platform/os_error.h"

namespace rz::desk {
namespace {

constexpr const char* kAuditTable = "auditoria_publicacao";

std::string ProgramText(std::int32_t program) { return std::to_string(program); }

}  // namespace

std::string VersionText(double version) { return FormatNumber(version, "."); }

VersionRow ReadVersionRow(const ReleaseQuery& query) {
  VersionRow row;
  row.program = query.FieldAsInteger("programa");
  row.version = query.FieldAsFloat("versao");
  row.cancelled = query.FieldAsBoolean("cancelado");
  row.releaseAt = query.FieldAsDateTime("data_release");
  row.dailyQuota = query.FieldAsInteger("quantidade_dia");
  row.halted = row.cancelled && query.FieldAsBoolean("suspensa");
  row.haltReason = row.halted ? query.FieldAsString("suspensa_motivo") : std::string();
  if (!query.FieldAsString("limite_falhas").empty()) {
    row.failureThreshold = query.FieldAsFloat("limite_falhas");
  }
  row.minimumReports = query.FieldAsInteger("minimo_relatos");
  row.reportsSince = query.FieldAsDateTime("relatos_desde");
  return row;
}

namespace {

// The CNPJ's two check digits, each the remainder rule over the digits before it.
bool HasItsCheckDigits(const std::string& digits) {
  const auto checkDigit = [&digits](size_t count) {
    int sum = 0;
    int weight = static_cast<int>(count) - 7;  // 5 for the first digit of twelve, 6 of thirteen
    for (size_t i = 0; i < count; ++i) {
      sum += (digits[i] - '0') * weight;
      weight = weight == 2 ? 9 : weight - 1;
    }
    const int rest = sum % 11;
    return rest < 2 ? 0 : 11 - rest;
  };
  return checkDigit(12) == digits[12] - '0' && checkDigit(13) == digits[13] - '0';
}

}  // namespace

std::string CnpjDigits(const std::string& text) {
  const std::string digits = SomenteDigitos(text);
  if (digits.size() != 14) throw ChangeRefused("CNPJ sem 14 dígitos: " + text);
  if (!HasItsCheckDigits(digits)) {
    throw ChangeRefused("CNPJ com dígitos verificadores errados: " + text);
  }
  return digits;
}

ReleaseStore::ReleaseStore(ReleaseConnectionSettings settings)
    : connection_(std::move(settings)), query_(connection_) {}

std::vector<VersionRow> ReleaseStore::Versions(std::optional<std::int32_t> program) {
  const std::string columns =
      "select programa, versao, cancelado, data_release, quantidade_dia, suspensa, "
      "suspensa_motivo, limite_falhas, minimo_relatos, relatos_desde from versoes";
  query_.SetSql(program ? columns + " where programa = :prog order by versao desc"
                        : columns + " order by programa, versao desc");
  if (program) query_.SetParam("prog", *program);
  query_.Open();
  std::vector<VersionRow> rows;
  for (int i = 0; i < query_.RecordCount(); ++i, query_.Next())
    rows.push_back(ReadVersionRow(query_));
  return rows;
}

std::vector<DayCount> ReleaseStore::RegistrationsPerDay(std::int32_t program, double version) {
  // A version whose registrations take places counts the places, which is what its quota holds.
  bool places = false;
  if (RegistrationFormOf(connection_, query_) == RegistrationForm::kPlaces) {
    query_.SetSql(
        "select cota_por_vagas from versoes where programa = :prog and versao = :versao order by "
        "id desc limit 1");
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.Open();
    places = query_.FieldAsBoolean("cota_por_vagas");
  }
  query_.SetSql(places ? "select dia, count(*) as registros from versoes_vagas where programa = "
                         ":prog and versao = :versao group by dia order by dia"
                       : "select DATE(data) as dia, count(*) as registros from versoes_clientes "
                         "where prog_id = :prog and versao = :versao group by DATE(data) order "
                         "by dia");
  query_.SetParam("prog", program);
  query_.SetParam("versao", version);
  query_.Open();
  std::vector<DayCount> days;
  for (int i = 0; i < query_.RecordCount(); ++i, query_.Next()) {
    days.push_back({query_.FieldAsDateTime("dia"), query_.FieldAsInteger("registros")});
  }
  return days;
}

std::vector<Registration> ReleaseStore::Registrations(std::int32_t program, int limit) {
  // The id settles the order of registrations that carry the same moment, so the limit cuts the
  // list at a definite place.
  query_.SetSql(
      "select pc_id, versao, data from versoes_clientes where prog_id = :prog order by data "
      "desc, id desc limit :limite");
  query_.SetParam("prog", program);
  query_.SetParam("limite", static_cast<std::int32_t>(limit));
  query_.Open();
  std::vector<Registration> rows;
  for (int i = 0; i < query_.RecordCount(); ++i, query_.Next()) {
    rows.push_back({query_.FieldAsString("pc_id"), query_.FieldAsFloat("versao"),
                    query_.FieldAsDateTime("data")});
  }
  return rows;
}

std::vector<StorePin> ReleaseStore::Pins() {
  query_.SetSql("select cnpj, v_fixa from ruvelina_lojas where v_fixa <> 0 order by cnpj");
  query_.Open();
  std::vector<StorePin> pins;
  for (int i = 0; i < query_.RecordCount(); ++i, query_.Next()) {
    pins.push_back({query_.FieldAsString("cnpj"), query_.FieldAsFloat("v_fixa")});
  }
  return pins;
}

DateTime ReleaseStore::Today() {
  // A select without a table gives one row, so the field is read without a loop or an empty check.
  query_.SetSql("select CURDATE() as hoje");
  query_.Open();
  return query_.FieldAsDateTime("hoje");
}

// Cancelled versions count too, as the query does not filter them: with 2.5 as the highest row,
// cancelled or not, 2.5 is refused and 2.51 passes. A program without rows takes any version.
// PublishTree calls this early, before it copies anything; the call inside AddVersion's
// transaction is the one whose row lock lasts until the new row is committed.
void ReleaseStore::CheckPublishable(std::int32_t program, double version) {
  query_.SetSql(
      "select versao from versoes where programa = :prog order by versao desc limit 1 for update");
  query_.SetParam("prog", program);
  query_.Open();
  if (!query_.IsEmpty() && query_.FieldAsFloat("versao") >= version) {
    throw ChangeRefused("a versão " + VersionText(version) + " não é maior que a mais recente do " +
                        "programa " + ProgramText(program) + " (" +
                        VersionText(query_.FieldAsFloat("versao")) + ")");
  }
}

void ReleaseStore::AddVersion(const VersionRow& row, const Actor& who, const std::string& detail) {
  InTransaction([&] {
    CheckPublishable(row.program, row.version);
    std::vector<std::pair<std::string, ReleaseQuery::Value>> columns = {
        {"programa", row.program},
        {"versao", row.version},
        {"cancelado", std::int32_t{0}},
        {"quantidade_dia", row.dailyQuota}};
    // A new version's registrations take places where the database has them; the versions
    // published before keep being counted.
    if (RegistrationFormOf(connection_, query_) == RegistrationForm::kPlaces) {
      columns.emplace_back("cota_por_vagas", std::int32_t{1});
    }
    // Without a moment the column stays NULL, which every till reads as a moment past: the
    // version is released at once whatever the tills' clocks say.
    if (!row.releaseAt.IsZero()) columns.emplace_back("data_release", row.releaseAt);
    if (row.failureThreshold) {
      columns.emplace_back("limite_falhas", *row.failureThreshold);
      columns.emplace_back("minimo_relatos", row.minimumReports);
    }
    query_.InsertRow("versoes", columns);
    Audit(who, "publicar", row.program, row.version, "", detail);
  });
}

// PublishTree asks this when AddVersion failed other than by ChangeRefused: true keeps the new
// folder in service, false has the old one exchanged back.
bool ReleaseStore::HasVersion(std::int32_t program, double version) {
  query_.SetSql("select versao from versoes where programa = :prog and versao = :versao");
  query_.SetParam("prog", program);
  query_.SetParam("versao", version);
  query_.Open();
  return !query_.IsEmpty();
}

void ReleaseStore::Cancel(std::int32_t program, double version, const Actor& who) {
  InTransaction([&] {
    // The lock keeps the row unchanged between the test and the update, so of two cancellations at
    // once the second finds the version already cancelled.
    query_.SetSql(
        "select cancelado from versoes where programa = :prog and versao = :versao for update");
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.Open();
    const std::string named =
        "a versão " + VersionText(version) + " do programa " + ProgramText(program);
    if (query_.IsEmpty()) throw ChangeRefused(named + " não existe");
    if (query_.FieldAsBoolean("cancelado")) throw ChangeRefused(named + " já está cancelada");
    query_.SetSql(
        "update versoes set cancelado = true where programa = :prog and versao = :versao");
    query_.SetParam("prog", program);
    query_.SetParam("versao", version);
    query_.ExecSql();
    Audit(who, "cancelar", program, version, "", "");
  });
}

void ReleaseStore::Pin(const std::string& cnpj, double version, const Actor& who) {
  const std::string digits = CnpjDigits(cnpj);
  if (!(version > 0)) throw ChangeRefused("versão fixada inválida: " + VersionText(version));
  InTransaction([&] {
    // A pin at a version the store module never had holds the shop at whatever lies below it.
    query_.SetSql("select count(*) as n from versoes where programa = 2 and versao = :versao");
    query_.SetParam("versao", version);
    query_.Open();
    if (query_.FieldAsInteger("n") == 0) {
      throw ChangeRefused("a versão " + VersionText(version) +
                          " não existe para o módulo de loja (programa 2)");
    }
    query_.SetSql("select v_fixa from ruvelina_lojas where cnpj = :cnpj for update");
    query_.SetParam("cnpj", digits);
    query_.Open();
    if (query_.IsEmpty()) {
      query_.InsertRow("ruvelina_lojas", {{"cnpj", digits}, {"v_fixa", version}});
    } else {
      query_.SetSql("update ruvelina_lojas set v_fixa = :versao where cnpj = :cnpj");
      query_.SetParam("versao", version);
      query_.SetParam("cnpj", digits);
      query_.ExecSql();
    }
    Audit(who, "fixar", 2, version, digits, "");
  });
}

void ReleaseStore::Unpin(const std::string& cnpj, const Actor& who) {
  const std::string digits = CnpjDigits(cnpj);
  InTransaction([&] {
    query_.SetSql("select v_fixa from ruvelina_lojas where cnpj = :cnpj for update");
    query_.SetParam("cnpj", digits);
    query_.Open();
    if (query_.IsEmpty())
      throw ChangeRefused("a loja " + digits + " não tem linha em ruvelina_lojas");
    // The row stays and only its pin goes to 0, the value that Pins filters out. A shop already at
    // 0 is not refused and gets an audit row all the same.
    query_.SetSql("update ruvelina_lojas set v_fixa = 0 where cnpj = :cnpj");
    query_.SetParam("cnpj", digits);
    query_.ExecSql();
    Audit(who, "liberar", 2, std::nullopt, digits, "");
  });
}

void ReleaseStore::NoteLogin(const Actor& who, bool loggedIn) {
  Audit(who, loggedIn ? "entrada" : "entrada recusada", std::nullopt, std::nullopt, "", "");
}

// Call it within InTransaction, after the change it records. Values that do not apply are left out
// of the insert rather than written as empty text or 0: Unpin passes no version, Cancel no CNPJ
// and no detail.
void ReleaseStore::Audit(const Actor& who, const std::string& action,
                         std::optional<std::int32_t> program, std::optional<double> version,
                         const std::string& cnpj, const std::string& detail) {
  std::vector<std::pair<std::string, ReleaseQuery::Value>> columns = {
      {"quem", who.user}, {"origem", who.origin}, {"acao", action}};
  if (program) columns.emplace_back("programa", *program);
  if (version) columns.emplace_back("versao", *version);
  if (!cnpj.empty()) columns.emplace_back("cnpj", cnpj);
  if (!detail.empty()) columns.emplace_back("detalhe", detail);
  query_.InsertRow(kAuditTable, columns);
}

}  // namespace rz::desk
