#include "release_rows.h"

#include <cstdlib>

#include "data/release_database.h"

namespace rz::test {
namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

void RunReleaseSql(const std::vector<std::string>& statements) {
  ReleaseConnectionSettings settings;
  settings.server = Environment("RIZUVIVA_RELEASE_DB_SERVER");
  settings.database = Environment("RIZUVIVA_RELEASE_DB_NAME");
  settings.user = Environment("RIZUVIVA_RELEASE_DB_USER");
  settings.password = Secret(Environment("RIZUVIVA_RELEASE_DB_PASSWORD"));
  ReleaseConnection connection(std::move(settings));
  ReleaseQuery query(connection);
  for (const std::string& sql : statements) {
    query.SetSql(sql);
    query.ExecSql();
  }
}

}  // namespace rz::test
