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

#ifndef _WIN32
// Copies the template database to the initial profile's path. Only where a Firebird client
// exists: the Windows tests have none.
void InstallServerDatabase();
#endif

std::unique_ptr<Launcher> ServicesLauncher(const ScratchDrive& drive,
                                           std::vector<std::string> arguments = {});

// Runs a statement on the release database through a connection of its own.
void ReleaseSql(const std::string& sql,
                const std::vector<std::pair<std::string, ReleaseQuery::Value>>& values = {});
// The first column of the first row as an integer.
std::int32_t ReleaseCount(const std::string& sql,
                          const std::vector<std::pair<std::string, ReleaseQuery::Value>>& values);

// The first column of the first row as text.
std::string ReleaseText(const std::string& sql);

// Runs statements on the server database of the scratch drive, each committed.
void LocalSql(const std::vector<std::string>& statements);
std::string LocalValue(const std::string& sql);

}  // namespace rz::test
