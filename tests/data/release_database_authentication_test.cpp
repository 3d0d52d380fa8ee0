// What the release connection gives a server that is not the vendor's: an impostor on the
// release database's address (a spoofed name, a redirected connection) that asks for the password
// in clear gets no password.
#include <gtest/gtest.h>

#include <string>

#include "data/release_database.h"
#include "impostor_mysql_server.h"

namespace rz {
namespace {

TEST(ReleaseDatabaseAuthentication, AServerThatAsksForThePasswordInClearGetsNone) {
  const std::string password = "s3nha-do-lancador";
  // The methods that send the password as it is: the clear-text one and the dialog of PAM.
  for (const char* method : {"mysql_clear_password", "dialog"}) {
    test::ImpostorMysqlServer impostor(method);
    ReleaseConnectionSettings settings;
    settings.server = "127.0.0.1:" + std::to_string(impostor.Port());
    settings.database = "releases";
    settings.user = "launcher";
    settings.password = Secret(password);
    settings.loginTimeout = std::chrono::seconds(10);
    ReleaseConnection connection(settings);
    EXPECT_ANY_THROW(connection.Connect()) << method;
    EXPECT_FALSE(impostor.AnsweredTheSwitch()) << method;
    // The client did meet the impostor: its answer to the greeting came.
    const std::string received = impostor.Received();
    EXPECT_FALSE(received.empty()) << method;
    EXPECT_EQ(received.find(password), std::string::npos) << method;
  }
}

}  // namespace
}  // namespace rz
