#include "data/release_query.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "data/mysql_api.h"
#include "data/named_parameters.h"
#include "data/release_result.h"
#include "data/release_session.h"
#include "platform/os_error.h"

namespace rz {
namespace {

using data::IsFloatType;
using data::IsIntegerType;
using data::kFirstFetchRoom;
using data::MysqlApi;
using data::PreparedStatement;
using platform::OsError;

// Identifiers that the launcher itself writes into an insertion: letters, digits and "_".
void CheckIdentifier(const std::string& name) {
  const bool plain = !name.empty() && name.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_") == std::string::npos;
  if (!plain) throw OsError("Not a plain table or column name: " + name);
}

std::string Two(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string DateTimeText(const DateTime& time) {
  char year[8];
  std::snprintf(year, sizeof year, "%04d", time.year);
  return std::string(year) + "-" + Two(time.month) + "-" + Two(time.day) + " " + Two(time.hour) +
         ":" + Two(time.minute) + ":" + Two(time.second);
}

struct MetadataCloser {
  const MysqlApi* api;
  void operator()(MYSQL_RES* result) const { api->free_result(result); }
};

// The storage behind one bound parameter.
struct BoundValue {
  std::int32_t integer = 0;
  std::int64_t wide = 0;
  double real = 0;
  std::string text;
  unsigned long length = 0;
};

}  // namespace

ReleaseQuery::ReleaseQuery(ReleaseConnection& connection)
    : connection_(connection), result_(std::make_unique<Result>()) {}

ReleaseQuery::~ReleaseQuery() = default;

void ReleaseQuery::SetSql(std::string sql) {
  result_ = std::make_unique<Result>();
  sql_ = std::move(sql);
  parameters_.clear();
}

void ReleaseQuery::SetParam(const std::string& name, Value value) {
  for (auto& [bound, current] : parameters_) {
    if (data::SameParameterName(bound, name)) {
      current = std::move(value);
      return;
    }
  }
  parameters_.emplace_back(name, std::move(value));
}

void ReleaseQuery::Open() { Run(sql_, parameters_); }

void ReleaseQuery::ExecSql() { Run(sql_, parameters_); }

void ReleaseQuery::InsertRow(const std::string& table,
                             const std::vector<std::pair<std::string, Value>>& row) {
  CheckIdentifier(table);
  std::string columns;
  std::string values;
  for (const auto& [name, value] : row) {
    CheckIdentifier(name);
    columns += (columns.empty() ? "" : ", ") + name;
    values += (values.empty() ? ":" : ", :") + name;
  }
  SetSql("insert into " + table + " (" + columns + ") values (" + values + ")");
  for (const auto& [name, value] : row) SetParam(name, value);
  ExecSql();
}

void ReleaseQuery::Run(const std::string& sql,
                       const std::vector<std::pair<std::string, Value>>& parameters) {
  // 1. The previous result is gone whatever happens next.
  result_ = std::make_unique<Result>();
  const data::PositionalStatement positional =
      data::ToPositionalParameters(sql, data::SqlDialect::kMySql);
  try {
    Execute(positional, parameters);
  } catch (const ReleaseDatabaseError& error) {
    // The statement is closed by now; a session that the failure says is gone goes as well.
    connection_.Fail(error.Number(), error.what());
  }
}

void ReleaseQuery::Execute(const data::PositionalStatement& positional,
                           const std::vector<std::pair<std::string, Value>>& parameters) {
  // 2. The statement with "?" for each named parameter, prepared on the server. Nothing has run
  //    when the prepare finds the session lost, so a session that holds nothing is opened again
  //    for it, once.
  std::unique_ptr<PreparedStatement> prepared;
  for (bool retried = false;; retried = true) {
    ReleaseConnection::Session& session = connection_.Open();
    prepared = std::make_unique<PreparedStatement>(*session.api, session.mysql);
    const MysqlApi& api = *session.api;
    if (api.stmt_prepare(prepared->get(), positional.text.data(), positional.text.size()) == 0) {
      break;
    }
    if (retried || connection_.Held() ||
        !ReleaseConnection::IsSessionLost(api.stmt_errno(prepared->get()))) {
      prepared->Raise();
    }
    prepared.reset();
    connection_.Disconnect();
  }
  const PreparedStatement& statement = *prepared;
  ReleaseConnection::Session& session = connection_.Open();
  const MysqlApi& api = *session.api;
  const size_t markers = api.stmt_param_count(statement.get());
  if (markers != positional.names.size()) {
    throw OsError("The statement has " + std::to_string(markers) + " parameter markers and " +
                  std::to_string(positional.names.size()) + " named parameters.");
  }

  // 3. Every value bound in its own type; date-times travel as text.
  std::vector<BoundValue> storage(markers);
  std::vector<MYSQL_BIND> binds(markers);
  for (size_t i = 0; i < markers; ++i) {
    const Value* value = nullptr;
    for (const auto& [name, bound] : parameters) {
      if (data::SameParameterName(name, positional.names[i])) value = &bound;
    }
    if (value == nullptr) throw OsError("The parameter " + positional.names[i] + " has no value.");
    BoundValue& slot = storage[i];
    MYSQL_BIND& bind = binds[i];
    std::memset(&bind, 0, sizeof bind);
    if (const auto* integer = std::get_if<std::int32_t>(value)) {
      slot.integer = *integer;
      bind.buffer_type = MYSQL_TYPE_LONG;
      bind.buffer = &slot.integer;
    } else if (const auto* wide = std::get_if<std::int64_t>(value)) {
      slot.wide = *wide;
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &slot.wide;
    } else if (const auto* real = std::get_if<double>(value)) {
      slot.real = *real;
      bind.buffer_type = MYSQL_TYPE_DOUBLE;
      bind.buffer = &slot.real;
    } else {
      slot.text = std::holds_alternative<std::string>(*value)
                      ? std::get<std::string>(*value)
                      : DateTimeText(std::get<DateTime>(*value));
      slot.length = static_cast<unsigned long>(slot.text.size());
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = slot.text.data();
      bind.buffer_length = slot.length;
      bind.length = &slot.length;
    }
  }
  if (markers > 0 && api.stmt_bind_param(statement.get(), binds.data()) != 0) statement.Raise();
  if (api.stmt_execute(statement.get()) != 0) statement.Raise();
  result_->affected = api.stmt_affected_rows(statement.get());
  result_->insertId = api.stmt_insert_id(statement.get());

  // 4. A result: its columns, its row count and its first row; the statement stays with the
  // result for the rows after the first.
  std::unique_ptr<MYSQL_RES, MetadataCloser> metadata(api.stmt_result_metadata(statement.get()),
                                                      MetadataCloser{&api});
  if (!metadata) {
    if (api.stmt_errno(statement.get()) != 0) statement.Raise();
    return;
  }
  if (api.stmt_store_result(statement.get()) != 0) statement.Raise();
  auto result = std::make_unique<Result>();
  result->affected = result_->affected;
  result->insertId = result_->insertId;
  result->rows = api.stmt_num_rows(statement.get());
  const unsigned int count = api.num_fields(metadata.get());
  const MYSQL_FIELD* fields = api.fetch_fields(metadata.get());
  result->columns.resize(count);
  result->outputs.resize(count);
  result->lengths.assign(count, 0);
  result->nulls.assign(count, 0);
  result->texts.resize(count);
  for (unsigned int i = 0; i < count; ++i) {
    Result::Column& column = result->columns[i];
    column.name = fields[i].name;
    column.type = fields[i].type;
    column.length = fields[i].length;
    column.isUnsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
    MYSQL_BIND& bind = result->outputs[i];
    std::memset(&bind, 0, sizeof bind);
    bind.is_null = &result->nulls[i];
    bind.length = &result->lengths[i];
    if (IsIntegerType(column.type)) {
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &column.integer;
      bind.is_unsigned = column.isUnsigned;
    } else if (IsFloatType(column.type)) {
      bind.buffer_type = MYSQL_TYPE_DOUBLE;
      bind.buffer = &column.real;
    } else {
      result->texts[i].assign(kFirstFetchRoom, '\0');
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = result->texts[i].data();
      bind.buffer_length = kFirstFetchRoom;
    }
  }
  if (count > 0 && api.stmt_bind_result(statement.get(), result->outputs.data()) != 0) {
    statement.Raise();
  }
  result->api = session.api;
  result->statement = std::move(prepared);
  result->FetchRow();
  result_ = std::move(result);
}

bool ReleaseQuery::Next() { return result_->FetchRow(); }

unsigned long long ReleaseQuery::RowsAffected() const { return result_->affected; }

unsigned long long ReleaseQuery::LastInsertId() const { return result_->insertId; }

int ReleaseQuery::RecordCount() const {
  return result_->rows > static_cast<unsigned long long>(std::numeric_limits<int>::max())
             ? std::numeric_limits<int>::max()
             : static_cast<int>(result_->rows);
}

}  // namespace rz
