#include "release_rows.h"

#include <cstdlib>

#include "data/release_database.h"
#include "support/joined_rows.h"

namespace rz::test {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

ReleaseConnectionSettings Database() {
  ReleaseConnectionSettings settings;
  settings.server = Environment("RIZUVIVA_RELEASE_DB_SERVER");
  settings.database = Environment("RIZUVIVA_RELEASE_DB_NAME");
  settings.user = Environment("RIZUVIVA_RELEASE_DB_USER");
  settings.password = Secret(Environment("RIZUVIVA_RELEASE_DB_PASSWORD"));
  return settings;
}

}  // namespace

void RunReleaseSql(const std::vector<std::string>& statements) {
  ReleaseConnection connection(Database());
  ReleaseQuery query(connection);
  for (const std::string& sql : statements) {
    query.SetSql(sql);
    query.ExecSql();
  }
}

std::vector<std::string> ReleaseRows(const std::string& sql,
                                     const std::vector<std::string>& columns) {
  ReleaseConnection connection(Database());
  ReleaseQuery query(connection);
  query.SetSql(sql);
  query.Open();
  return JoinedRows(query, columns);
}

}  // namespace rz::test
