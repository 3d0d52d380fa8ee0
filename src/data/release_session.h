#pragma once

// The release database's open session and its prepared statements, shared by the connection and
// the query object; nothing outside them sees these.
#include <memory>
#include <utility>

#include "data/mysql_api.h"
#include "data/release_connection.h"
#include "platform/os_error.h"

namespace rz {

// One open session with the server, closed when the object goes.
struct ReleaseConnection::Session {
  Session(std::shared_ptr<const data::MysqlApi> library, MYSQL* handle)
      : api(std::move(library)), mysql(handle) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() { api->close(mysql); }

  [[noreturn]] void Raise() const {
    throw ReleaseDatabaseError(api->error_number(mysql), api->error(mysql));
  }

  std::shared_ptr<const data::MysqlApi> api;
  MYSQL* mysql;
};

namespace data {

// A prepared statement, closed when the object goes; the result set it stored goes with it.
class PreparedStatement {
 public:
  PreparedStatement(const MysqlApi& api, MYSQL* mysql) : api_(api), stmt_(api.stmt_init(mysql)) {
    if (stmt_ == nullptr) throw platform::OsError("Out of memory for a statement");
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

}  // namespace data
}  // namespace rz
