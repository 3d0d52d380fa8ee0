#pragma once

#include <string>
#include <vector>

namespace rz::test {

// Runs statements on the release database that the launcher's deployment of the test names
// (RIZUVIVA_RELEASE_DB_SERVER, _NAME, _USER, _PASSWORD in the environment), in order.
void RunReleaseSql(const std::vector<std::string>& statements);

}  // namespace rz::test
