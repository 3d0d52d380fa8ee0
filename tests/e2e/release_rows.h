#pragma once

#include <string>
#include <vector>

namespace rz::test {

// Runs statements on the release database that the launcher's deployment of the test names
// (RIZUVIVA_RELEASE_DB_SERVER, _NAME, _USER, _PASSWORD in the environment), in order.
void RunReleaseSql(const std::vector<std::string>& statements);

// Every row of a query on that database, each as its columns' text joined by "|".
std::vector<std::string> ReleaseRows(const std::string& sql,
                                     const std::vector<std::string>& columns);

}  // namespace rz::test
