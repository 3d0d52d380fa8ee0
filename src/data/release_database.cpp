#include "data/release_database.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "data/mysql_api.h"
#include "data/named_parameters.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace rz {
namespace {

using data::MysqlApi;
using platform::OsError;

// How much of a text column the first fetch takes; longer values are fetched again whole.
constexpr unsigned long kFirstFetchRoom = 256;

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

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with a fraction of a second, as the client writes
// DATE, DATETIME and TIMESTAMP values as text; the fraction is dropped.
std::optional<DateTime> ParseDateTime(const std::string& text) {
  DateTime time;
  const int read = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &time.year, &time.month,
                               &time.day, &time.hour, &time.minute, &time.second);
  if (read != 3 && read != 6) return std::nullopt;
  return time;
}

bool IsIntegerType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

bool IsFloatType(enum_field_types type) {
  return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE;
}

bool IsDecimalType(enum_field_types type) {
  return type == MYSQL_TYPE_DECIMAL || type == MYSQL_TYPE_NEWDECIMAL;
}

bool IsDateTimeType(enum_field_types type) {
  return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME ||
         type == MYSQL_TYPE_TIMESTAMP;
}

bool IsTextType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return true;
    default:
      return false;
  }
}

}  // namespace

// One open session with the server, closed when the object goes.
struct ReleaseConnection::Session {
  Session(std::shared_ptr<const MysqlApi> library, MYSQL* handle)
      : api(std::move(library)), mysql(handle) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { api->close(mysql); }

  [[noreturn]] void Raise() const {
    throw ReleaseDatabaseError(api->error_number(mysql), api->error(mysql));
  }

  std::shared_ptr<const MysqlApi> api;
  MYSQL* mysql;
};

namespace {

// A prepared statement, closed when the object goes; the result set it stored goes with it.
class PreparedStatement {
 public:
  PreparedStatement(const MysqlApi& api, MYSQL* mysql) : api_(api), stmt_(api.stmt_init(mysql)) {
    if (stmt_ == nullptr) throw OsError("Out of memory for a statement");
  }
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement() { api_.stmt_close(stmt_); }

  MYSQL_STMT* get() const { return stmt_; }
  [[noreturn]] void Raise() const {
    throw ReleaseDatabaseError(api_.stmt_errno(stmt_), api_.stmt_error(stmt_));
  }

 private:
  const MysqlApi& api_;
  MYSQL_STMT* stmt_;
};

struct MetadataCloser {
  const MysqlApi* api;
  void operator()(MYSQL_RES* result) const { api->free_result(result); }
};

// The read and write options have the same numbers in MySQL's and MariaDB's clients (unlike the
// options after them), so the values of these headers fit either library.
static_assert(MYSQL_OPT_READ_TIMEOUT == 11 && MYSQL_OPT_WRITE_TIMEOUT == 12);

// The authentication methods the release connection takes: challenges answered with a digest
// or a signature, the password never on the wire.
constexpr const char* kPasswordKeepingMethods = "mysql_native_password,client_ed25519";

// The client's error for a TLS handshake that failed or a server without TLS where TLS is
// required (CR_SSL_CONNECTION_ERROR, the same number in both client families).
constexpr unsigned int kErrorTls = 2026;

// The clients count these limits in whole seconds; at least one, since 0 means none.
unsigned int WholeSeconds(std::chrono::milliseconds limit) {
  const auto seconds = (limit.count() + 999) / 1000;
  return static_cast<unsigned int>(std::clamp<long long>(seconds, 1, 24 * 3600));
}

// The storage behind one bound parameter.
struct BoundValue {
  std::int32_t integer = 0;
  std::int64_t wide = 0;
  double real = 0;
  std::string text;
  unsigned long length = 0;
};

}  // namespace

// The columns of a result and the values of its current row (the first one once it is open),
// with the statement that holds the rest of its rows.
struct ReleaseQuery::Result {
  struct Column {
    std::string name;
    enum_field_types type = MYSQL_TYPE_NULL;
    unsigned long length = 0;  // the column's declared display length
    bool isUnsigned = false;
    bool isNull = true;  // NULL, or no row
    long long integer = 0;
    double real = 0;
    std::string text;
  };
  std::vector<Column> columns;
  unsigned long long rows = 0;
  unsigned long long affected = 0;
  unsigned long long insertId = 0;

  // What the client fills at each fetch; the addresses are bound once and must not move. The
  // library stays loaded while the statement lives.
  std::shared_ptr<const MysqlApi> api;
  std::unique_ptr<PreparedStatement> statement;
  std::vector<MYSQL_BIND> outputs;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  std::vector<std::string> texts;

  const Column& Find(const std::string& name) const {
    for (const Column& column : columns) {
      if (data::SameParameterName(column.name, name)) return column;
    }
    throw OsError("Field '" + name + "' not found");
  }

  // Takes the next row of the stored result into the columns; false, every column reading as
  // NULL, when there is none.
  bool FetchRow();
};

namespace {

[[noreturn]] void CannotRead(const ReleaseQuery::Result::Column& column, const char* type) {
  throw OsError("Field '" + column.name + "' cannot be read as " + type);
}

}  // namespace

bool ReleaseQuery::Result::FetchRow() {
  for (Column& column : columns) column.isNull = true;
  if (!statement) return false;
  const int fetched = api->stmt_fetch(statement->get());
  if (fetched == 1) statement->Raise();
  if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) return false;
  for (size_t i = 0; i < columns.size(); ++i) {
    Column& column = columns[i];
    column.isNull = nulls[i] != 0;
    if (column.isNull || outputs[i].buffer_type != MYSQL_TYPE_STRING) continue;
    if (lengths[i] <= kFirstFetchRoom) {
      column.text = texts[i].substr(0, lengths[i]);
      continue;
    }
    // Fetched again whole into a buffer of its full length; the bound buffer stays as it is
    // for the rows after this one.
    column.text.assign(lengths[i], '\0');
    MYSQL_BIND whole;
    std::memset(&whole, 0, sizeof whole);
    whole.buffer_type = MYSQL_TYPE_STRING;
    whole.buffer = column.text.data();
    whole.buffer_length = lengths[i];
    if (api->stmt_fetch_column(statement->get(), &whole, static_cast<unsigned int>(i), 0) != 0) {
      statement->Raise();
    }
  }
  return true;
}

ReleaseConnectionSettings ReleaseSettingsFrom(const DeploymentSettings& deployment) {
  ReleaseConnectionSettings settings;
  settings.server = deployment.releaseDbServer;
  settings.database = deployment.releaseDbName;
  settings.user = deployment.releaseDbUser;
  settings.password = deployment.releaseDbPassword;
  settings.readTimeout = deployment.releaseDbReadTimeout;
  settings.writeTimeout = deployment.releaseDbWriteTimeout;
  settings.caFile = deployment.releaseDbCa;
  return settings;
}

ReleaseConnection::ReleaseConnection(ReleaseConnectionSettings settings)
    : settings_(std::move(settings)) {}

ReleaseConnection::~ReleaseConnection() = default;

bool ReleaseConnection::Connected() const { return session_ != nullptr; }

bool ReleaseConnection::IsSessionLost(unsigned int number) {
  switch (number) {
    case 2006:  // the server has gone away
    case 2013:  // lost connection during a statement
    case 2055:  // lost connection, with the system's reason
    case 1927:  // the server killed the connection
    case 4031:  // the server ended an idle session
      return true;
    default:
      return false;
  }
}

void ReleaseConnection::Fail(unsigned int number, const std::string& message) {
  if (IsSessionLost(number)) {
    session_.reset();
    if (Held()) {
      throw ReleaseDatabaseError(number,
                                 "The session with the release database was lost while it held a "
                                 "transaction or a lock: " +
                                     message);
    }
  }
  throw ReleaseDatabaseError(number, message);
}

void ReleaseConnection::Connect() {
  if (session_) {
    // A session that the server or the network ended answers the ping with an error.
    if (session_->api->ping(session_->mysql) == 0) return;
    Fail(session_->api->error_number(session_->mysql), session_->api->error(session_->mysql));
  }
  Open();
}

ReleaseConnection::Session& ReleaseConnection::Open() {
  if (!session_) {
    if (Held()) {
      throw OsError(
          "The session with the release database was lost while it held a transaction or a "
          "lock.");
    }
    OpenSession();
  }
  return *session_;
}

std::string ReleaseConnection::TlsRefusal(const std::string& why) const {
  return "Conexão segura (TLS) com o banco de dados de versões recusada (servidor " +
         settings_.server + ", CA de ReleaseDbCa " + settings_.caFile + "): " + why;
}

void ReleaseConnection::OpenSession() {
  const std::optional<ServerAddress> address = ParseServerAddress(settings_.server);
  if (!address) {
    throw OsError("The release database server \"" + settings_.server +
                  "\" is not a host or host:port.");
  }
  // The library is loaded by the first connection, not at start: at a first start it is fetched
  // later.
  if (!api_) api_ = data::LoadMysqlApi(libraryPolicy_);
  MYSQL* handle = api_->init(nullptr);
  if (handle == nullptr) throw OsError("Out of memory for a connection");
  auto session = std::make_unique<Session>(api_, handle);
  // An option that the client refuses is a connection without the limit or the protection that it
  // stands for: nothing is sent to the server then.
  const auto set = [this, handle](mysql_option option, const void* value, const char* name) {
    if (api_->options(handle, option, value) != 0) {
      throw OsError(std::string("O cliente do banco de dados de versões (") + api_->library.Name() +
                    ") recusou a opção " + name + "; a conexão não foi aberta.");
    }
  };
  // The timeout bounds the TCP connection and the server's greeting alike.
  const unsigned int timeout = static_cast<unsigned int>(settings_.loginTimeout.count());
  set(MYSQL_OPT_CONNECT_TIMEOUT, &timeout, "MYSQL_OPT_CONNECT_TIMEOUT");
  // Every read and write of the session afterwards, pings included, is bounded as well: a server
  // or a network that stops answering a half-open connection would otherwise hold the visit.
  const unsigned int readTimeout = WholeSeconds(settings_.readTimeout);
  const unsigned int writeTimeout = WholeSeconds(settings_.writeTimeout);
  set(MYSQL_OPT_READ_TIMEOUT, &readTimeout, "MYSQL_OPT_READ_TIMEOUT");
  set(MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout, "MYSQL_OPT_WRITE_TIMEOUT");
  // Only the methods that never hand the password over: a server that is not the vendor's (a
  // spoofed name, a redirected connection) may ask for the clear-text method, or PAM's dialog,
  // and MariaDB's client would send the password as it is. The methods that send it encrypted
  // with a key that the server itself hands over are no better against such a server. MySQL's
  // own client knows no such option and sends no clear text unless told to, so its refusal is
  // no failure here; it does tell the two clients apart.
  const bool mariadbClient =
      api_->options(handle, MARIADB_OPT_RESTRICTED_AUTH, kPasswordKeepingMethods) == 0;
  // With a CA, TLS or nothing: the server's certificate must chain to the CA and name the host
  // dialled, and a server without TLS is refused before the login, so that a stand-in on the
  // server's address never sees the account. MySQL's client numbers these options otherwise.
  const bool tls = !settings_.caFile.empty();
  const std::string caFile = tls ? platform::NativePath(settings_.caFile) : std::string();
  const my_bool on = 1;
  if (tls) {
    if (!mariadbClient) {
      throw OsError(TlsRefusal("o cliente " + api_->library.Name() +
                               " não é o MariaDB Connector/C (recusou " +
                               "MARIADB_OPT_RESTRICTED_AUTH), o único cujas opções de TLS o "
                               "launcher conhece"));
    }
    set(MYSQL_OPT_SSL_CA, caFile.c_str(), "MYSQL_OPT_SSL_CA");
    set(MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on, "MYSQL_OPT_SSL_VERIFY_SERVER_CERT");
    set(MYSQL_OPT_SSL_ENFORCE, &on, "MYSQL_OPT_SSL_ENFORCE");
  }
  if (api_->real_connect(handle, address->host.c_str(), settings_.user.c_str(),
                         settings_.password.Reveal().c_str(), settings_.database.c_str(),
                         static_cast<unsigned int>(address->port), nullptr, 0) == nullptr) {
    const unsigned int number = api_->error_number(handle);
    if (tls && number == kErrorTls) {
      throw ReleaseDatabaseError(number, TlsRefusal(api_->error(handle)));
    }
    session->Raise();
  }
  // A session without TLS has no cipher. The client refuses a server without TLS itself when it
  // is to check the certificate; a client that went on in clear all the same ends here, before
  // any statement of the launcher.
  if (tls && api_->get_ssl_cipher(handle) == nullptr) {
    throw OsError(TlsRefusal("a sessão aberta não é cifrada"));
  }
  // Text in and out as UTF-8, the launcher's own; servers older than utf8mb4 know "utf8".
  if (api_->set_character_set(handle, "utf8mb4") != 0 &&
      api_->set_character_set(handle, "utf8") != 0) {
    session->Raise();
  }
  if (api_->autocommit(handle, autocommit_) != 0) session->Raise();
  session_ = std::move(session);
}

void ReleaseConnection::SetAutocommit(bool on) {
  autocommit_ = on;
  if (session_ && session_->api->autocommit(session_->mysql, on) != 0) {
    Fail(session_->api->error_number(session_->mysql), session_->api->error(session_->mysql));
  }
}

void ReleaseConnection::StartTransaction() {
  static constexpr char kStart[] = "START TRANSACTION";
  // The server would commit the open transaction first.
  if (inTransaction_) throw OsError("A transaction on the release database is already open.");
  // Nothing of the transaction has run yet: a session lost since its last use is opened again,
  // unless it holds something else.
  for (bool retried = false;; retried = true) {
    Session& session = Open();
    if (session.api->real_query(session.mysql, kStart, sizeof kStart - 1) == 0) break;
    const unsigned int number = session.api->error_number(session.mysql);
    if (retried || Held() || !IsSessionLost(number)) {
      Fail(number, session.api->error(session.mysql));
    }
    session_.reset();
  }
  inTransaction_ = true;
}

void ReleaseConnection::Commit() {
  const bool explicitTransaction = inTransaction_;
  if (!session_) {
    inTransaction_ = false;
    throw OsError(
        "Nothing to commit: the session with the release database was lost before the commit.");
  }
  if (session_->api->commit(session_->mysql) == 0) {
    inTransaction_ = false;
    return;
  }
  const unsigned int number = session_->api->error_number(session_->mysql);
  const std::string message = session_->api->error(session_->mysql);
  if (explicitTransaction) {
    // Whatever the server left of the transaction goes; the failure is the commit's.
    Rollback();
  }
  Fail(number, message);
}

void ReleaseConnection::Disconnect() noexcept { session_.reset(); }

void ReleaseConnection::FinishReads() noexcept {
  if (!autocommit_ && !Held()) Rollback();
}

void ReleaseConnection::Rollback() noexcept {
  inTransaction_ = false;
  if (session_ && session_->api->rollback(session_->mysql) != 0) session_.reset();
}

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

std::int32_t ReleaseQuery::FieldAsInteger(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  long long value = 0;
  if (IsIntegerType(column.type)) {
    if (column.isNull) return 0;
    if (column.isUnsigned &&
        static_cast<unsigned long long>(column.integer) >
            static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
      CannotRead(column, "a 32-bit integer");
    }
    value = column.integer;
  } else if (IsDecimalType(column.type) || IsTextType(column.type)) {
    if (column.isNull) return 0;
    const char* end = column.text.data() + column.text.size();
    const auto [next, error] = std::from_chars(column.text.data(), end, value);
    if (error != std::errc() || next != end) CannotRead(column, "a 32-bit integer");
  } else {
    CannotRead(column, "a 32-bit integer");
  }
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    CannotRead(column, "a 32-bit integer");
  }
  return static_cast<std::int32_t>(value);
}

double ReleaseQuery::FieldAsFloat(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  if (IsFloatType(column.type)) return column.isNull ? 0.0 : column.real;
  if (IsIntegerType(column.type)) {
    if (column.isNull) return 0.0;
    return column.isUnsigned ? static_cast<double>(static_cast<unsigned long long>(column.integer))
                             : static_cast<double>(column.integer);
  }
  if (IsDecimalType(column.type) || IsTextType(column.type)) {
    if (column.isNull) return 0.0;
    double value = 0;
    const char* end = column.text.data() + column.text.size();
    const auto [next, error] = std::from_chars(column.text.data(), end, value);
    if (error != std::errc() || next != end) CannotRead(column, "a number");
    return value;
  }
  CannotRead(column, "a number");
}

bool ReleaseQuery::FieldAsBoolean(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  // A MySQL BOOLEAN is TINYINT(1); BIT(1) is the other one-bit column.
  if (column.type == MYSQL_TYPE_TINY && column.length == 1) {
    return !column.isNull && column.integer != 0;
  }
  if (column.type == MYSQL_TYPE_BIT && column.length == 1) {
    return !column.isNull && column.text.find_first_not_of('\0') != std::string::npos;
  }
  CannotRead(column, "a boolean");
}

DateTime ReleaseQuery::FieldAsDateTime(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  if (!IsDateTimeType(column.type)) CannotRead(column, "a date and time");
  if (column.isNull) return {};
  const std::optional<DateTime> time = ParseDateTime(column.text);
  if (!time) CannotRead(column, "a date and time");
  return *time;
}

std::string ReleaseQuery::FieldAsString(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  if (column.isNull) return {};
  if (IsIntegerType(column.type)) {
    return column.isUnsigned ? std::to_string(static_cast<unsigned long long>(column.integer))
                             : std::to_string(column.integer);
  }
  if (IsFloatType(column.type)) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, column.real);
    return error == std::errc() ? std::string(text, end) : std::string();
  }
  return column.text;
}

}  // namespace rz
