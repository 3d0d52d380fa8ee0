#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "context/launcher.h"
#include "data/release_database.h"
#include "support/scratch_drive.h"

// A launcher whose release connection reaches the services' MariaDB and whose local connection
// reaches a copy of the services' Firebird template at the initial profile's path
// ("C:\Dezodivurov\Server\BD\BASE.FDB" on the scratch drive).
namespace rz::test {

DeploymentSettings ServicesDeployment();

// The path that a profile with a host gives for a file of the services' Firebird server, which
// reads it on its own machine: the posix layer passes a drive Z path on as the host path, a
// Windows client passes the path on as written.
std::string ServerFile(const std::string& hostPath);

// The services' template database as a new database at a Windows path (its folders made).
void CopyTemplateDatabase(const std::string& path);

// The server database at the initial profile's path, spelt as an installation leaves it there
// ("SERVER\BD\base.FDB"): the path the services' server reads the Wine drive's copy from.
inline const std::string kInstalledServerDatabase = "C:\\Dezodivurov\\SERVER\\BD\\base.FDB";
inline const std::string kInstalledPdvDatabase = "C:\\Dezodivurov\\PDV\\BD\\datpdv.FDB";

// The services' release databases: the one made from every schema file, and the one left without
// the files after the first, as a release database that was never migrated.
std::string ReleaseDatabase();
std::string UnmigratedReleaseDatabase();

void InstallServerDatabase();

std::unique_ptr<Launcher> ServicesLauncher(const ScratchDrive& drive,
                                           std::vector<std::string> arguments = {});

using ReleaseValues = std::vector<std::pair<std::string, ReleaseQuery::Value>>;

// Runs a statement on the release database through a connection of its own.
void ReleaseSql(const std::string& sql, const ReleaseValues& values = {});
// The first column of the first row as an integer.
std::int32_t ReleaseCount(const std::string& sql, const ReleaseValues& values);

// The first column of the first row as text.
std::string ReleaseText(const std::string& sql);
// Every row a query gives, each as the text of the columns named joined by "|".
std::vector<std::string> ReleaseRows(const std::string& sql,
                                     const std::vector<std::string>& columns);

// The same on a release database chosen by its settings.
void ReleaseSqlOn(const ReleaseConnectionSettings& database, const std::string& sql,
                  const ReleaseValues& values = {});
std::int32_t ReleaseCountOn(const ReleaseConnectionSettings& database, const std::string& sql,
                            const ReleaseValues& values = {});
std::string ReleaseTextOn(const ReleaseConnectionSettings& database, const std::string& sql);

// Runs statements on the server database of the scratch drive, each committed.
void LocalSql(const std::vector<std::string>& statements);
std::string LocalValue(const std::string& sql);

}  // namespace rz::test
