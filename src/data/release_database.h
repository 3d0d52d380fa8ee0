#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/deployment.h"
#include "core/secret.h"
#include "data/client_library.h"
#include "platform/local_time.h"

namespace rz {

namespace data {
struct MysqlApi;
}

// A date and time as the release database holds it, to the second. The zero date-time (every
// field 0) is what NULL and the columns of an empty result read as; it lies before every real
// moment.
struct DateTime : platform::LocalTime {
  static DateTime From(const platform::LocalTime& time) { return {time}; }
  bool IsZero() const { return *this == DateTime{}; }
  auto operator<=>(const DateTime&) const = default;
};

// Statements on the release database, exactly as sent.
inline constexpr const char* kSelectVersoes =
    "select * from versoes where programa = :prog order by versao DESC";
inline constexpr const char* kSelectVersoesClientesHoje =
    "select * from versoes_clientes where prog_id = :prog and versao = :versao and DATE(data) = "
    "DATE(NOW())";
inline constexpr const char* kSelectRuvelinaLoja =
    "select * from ruvelina_lojas where cnpj = :cnpj";

// What the connection needs; the login timeout is the time allowed for reaching the server and
// logging in.
struct ReleaseConnectionSettings {
  std::string server;  // host, or host:port
  std::string database;
  std::string user;
  Secret password;
  std::chrono::seconds loginTimeout{30};
  // One read or write on the open connection; the client counts in whole seconds.
  std::chrono::milliseconds readTimeout{60000};
  std::chrono::milliseconds writeTimeout{60000};
};

// ReleaseDbServer, ReleaseDbName, ReleaseDbUser and ReleaseDbPassword, with the 30-second login
// timeout and the deployment's read and write time limits.
ReleaseConnectionSettings ReleaseSettingsFrom(const DeploymentSettings& deployment);

// The connection to the vendor's release database (webConn). It starts disconnected and is never
// closed on purpose; it never asks anyone for credentials. Every failure is an OsError with the
// client's own description (never the password). Used by one thread at a time.
class ReleaseConnection {
 public:
  explicit ReleaseConnection(ReleaseConnectionSettings settings);
  ~ReleaseConnection();
  ReleaseConnection(const ReleaseConnection&) = delete;
  ReleaseConnection& operator=(const ReleaseConnection&) = delete;

  // Makes sure the connection is open: nothing happens when it is open and alive; a connection
  // that was lost since its last use (the server ended the session, the network dropped it) is
  // opened again, which is the automatic reconnection every user relies on.
  void Connect();
  bool Connected() const;

  // While held, a session that was lost is a failure (OsError) instead of being opened again:
  // the statements of one transaction must all reach the session that began it, or none of them
  // counts.
  void HoldSession(bool hold) { holdSession_ = hold; }

  void Commit();

  // What the client library beside the program must pass before the first connection loads it.
  void SetClientLibraryPolicy(data::ClientLibraryPolicy policy) {
    libraryPolicy_ = std::move(policy);
  }

  // The open session; known only inside the implementation.
  struct Session;
  Session& Open();

 private:
  ReleaseConnectionSettings settings_;
  data::ClientLibraryPolicy libraryPolicy_;
  std::shared_ptr<const data::MysqlApi> api_;
  std::unique_ptr<Session> session_;
  bool holdSession_ = false;
};

// The one query object of the release database (webquery). Each use replaces its statement, and
// a result read earlier is gone after the next use.
class ReleaseQuery {
 public:
  using Value = std::variant<std::int32_t, double, std::string, DateTime>;

  explicit ReleaseQuery(ReleaseConnection& connection);
  ~ReleaseQuery();

  // Closes the previous result and replaces the statement; the parameters start unbound.
  void SetSql(std::string sql);
  // Binds a parameter by name (letter case does not matter); a name that stands twice in the
  // statement takes the value in both places.
  void SetParam(const std::string& name, Value value);

  // Runs the statement through a prepared statement with its parameters bound, counts the rows
  // of its result and keeps the first one. Connects first (Connect()).
  void Open();
  // Runs a statement that gives no rows.
  void ExecSql();
  // Adds one row to a table with the given columns set, every other column taking its default,
  // and posts it. Connects first. The caller commits on the connection.
  void InsertRow(const std::string& table, const std::vector<std::pair<std::string, Value>>& row);

  int RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  // Moves to the next row of the result: the vendor's tools read every row where the launcher
  // reads the first. False, every column reading as NULL, past the last row.
  bool Next();

  // The current row's columns (the first one after Open) by name (letter case does not matter).
  // NULL, and every column of a result without rows, reads as 0, false, the zero date-time or empty
  // text. A column whose type cannot be read as the type asked for (a boolean from anything but a
  // MySQL BOOLEAN or BIT(1), a number from a date, ...) or a name the result does not have is an
  // OsError.
  std::int32_t FieldAsInteger(const std::string& name) const;
  double FieldAsFloat(const std::string& name) const;
  bool FieldAsBoolean(const std::string& name) const;
  DateTime FieldAsDateTime(const std::string& name) const;
  std::string FieldAsString(const std::string& name) const;

  struct Result;

 private:
  void Run(const std::string& sql, const std::vector<std::pair<std::string, Value>>& parameters);

  ReleaseConnection& connection_;
  std::string sql_;
  std::vector<std::pair<std::string, Value>> parameters_;
  std::unique_ptr<Result> result_;
};

}  // namespace rz
