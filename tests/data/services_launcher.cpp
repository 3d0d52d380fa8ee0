#include "services_launcher.h"

#include "data/local_database.h"
#include "platform/files.h"
#include "support/joined_rows.h"
#include "support/test_launcher.h"
#include "test_services.h"

namespace rz::test {

DeploymentSettings ServicesDeployment() {
  DeploymentSettings deployment = TestDeployment();
  // Both URLs name port 9 on the loopback address, so a request made through them stays on the
  // test machine.
  deployment.releaseBaseUrl = "http://127.0.0.1:9/";
  deployment.cnpjLookupUrl = "http://127.0.0.1:9";
  deployment.releaseDbServer =
      Service("RIZUVIVA_TEST_MARIADB_HOST") + ":" + Service("RIZUVIVA_TEST_MARIADB_PORT");
  deployment.releaseDbName = Service("RIZUVIVA_TEST_MARIADB_DATABASE");
  deployment.releaseDbUser = Service("RIZUVIVA_TEST_MARIADB_USER");
  deployment.releaseDbPassword = Secret(Service("RIZUVIVA_TEST_MARIADB_PASSWORD"));
  deployment.localDbUser = Service("RIZUVIVA_TEST_FIREBIRD_USER");
  deployment.localDbPassword = Secret(Service("RIZUVIVA_TEST_FIREBIRD_PASSWORD"));
  deployment.welcomePause = std::chrono::milliseconds(0);
  return deployment;
}

std::string ServerFile(const std::string& hostPath) {
#ifdef _WIN32
  return hostPath;
#else
  return OnDriveZ(hostPath);
#endif
}

void CopyTemplateDatabase(const std::string& path) {
  // The cut keeps the last backslash: "C:\Dezodivurov\PDV\BD\datpdv.FDB" gives
  // "C:\Dezodivurov\PDV\BD\". Without a backslash, npos + 1 wraps to 0 and the folder is empty.
  platform::MakeDirectories(path.substr(0, path.find_last_of('\\') + 1));
  platform::CopyFileTo(OnDriveZ(Service("RIZUVIVA_TEST_FIREBIRD_TEMPLATE")), path, true);
}

void InstallServerDatabase() { CopyTemplateDatabase(kInstalledServerDatabase); }

std::unique_ptr<Launcher> ServicesLauncher(const ScratchDrive& drive,
                                           std::vector<std::string> arguments) {
  return std::make_unique<Launcher>(drive.Folder() + "Rizuviva_launcher.exe", std::move(arguments),
                                    ServicesDeployment(), platform::RegionalFormats{",", "/", ":"});
}

std::string ReleaseDatabase() { return Service("RIZUVIVA_TEST_MARIADB_DATABASE"); }

std::string UnmigratedReleaseDatabase() {
  return Service("RIZUVIVA_TEST_MARIADB_UNMIGRATED_DATABASE");
}

void ReleaseSqlOn(const ReleaseConnectionSettings& database, const std::string& sql,
                  const ReleaseValues& values) {
  // No commit follows the statement, so its effect lasts only if the connection commits by itself.
  ReleaseConnection connection(database);
  ReleaseQuery query(connection);
  query.SetSql(sql);
  for (const auto& [name, value] : values) query.SetParam(name, value);
  query.ExecSql();
}

std::int32_t ReleaseCountOn(const ReleaseConnectionSettings& database, const std::string& sql,
                            const ReleaseValues& values) {
  ReleaseConnection connection(database);
  ReleaseQuery query(connection);
  query.SetSql(sql);
  for (const auto& [name, value] : values) query.SetParam(name, value);
  query.Open();
  // The value is read by name, so the statement must call its column n, as in "select count(*) as
  // n".
  return query.FieldAsInteger("n");
}

std::string ReleaseTextOn(const ReleaseConnectionSettings& database, const std::string& sql) {
  ReleaseConnection connection(database);
  ReleaseQuery query(connection);
  query.SetSql(sql);
  query.Open();
  // Here the column must be called t.
  return query.FieldAsString("t");
}

std::vector<std::string> ReleaseRows(const std::string& sql,
                                     const std::vector<std::string>& columns) {
  ReleaseConnection connection(ReleaseSettingsFrom(ServicesDeployment()));
  ReleaseQuery query(connection);
  query.SetSql(sql);
  query.Open();
  return JoinedRows(query, columns);
}

void ReleaseSql(const std::string& sql, const ReleaseValues& values) {
  ReleaseSqlOn(ReleaseSettingsFrom(ServicesDeployment()), sql, values);
}

std::int32_t ReleaseCount(const std::string& sql, const ReleaseValues& values) {
  return ReleaseCountOn(ReleaseSettingsFrom(ServicesDeployment()), sql, values);
}

std::string ReleaseText(const std::string& sql) {
  return ReleaseTextOn(ReleaseSettingsFrom(ServicesDeployment()), sql);
}

void LocalSql(const std::vector<std::string>& statements) {
  LocalConnection connection(InitialProfile(ServicesDeployment()));
  for (const std::string& statement : statements) {
    connection.ExecuteScriptStatement(statement);
    // Firebird shows a new table to later statements only after a commit, and a failing statement
    // leaves the earlier ones in place.
    connection.Commit();
  }
}

std::string LocalValue(const std::string& sql) {
  LocalConnection connection(InitialProfile(ServicesDeployment()));
  LocalQuery query(connection);
  query.SetSql(sql);
  query.Open();
  // Read by position, so the column needs no particular name.
  return query.FieldAsString(0);
}

}  // namespace rz::test
