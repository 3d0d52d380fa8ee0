// A client library that is nowhere to be found is a failure that says so, on both platforms;
// under Wine, where no Windows client library exists, both connections fail that way.
#include <gtest/gtest.h>

#include "data/client_library.h"
#include "data/local_database.h"
#include "data/release_database.h"
#include "platform/os_error.h"
#include "platform/program.h"

namespace rz {
namespace {

TEST(ClientLibrary, MissingLibraryNamesEveryPlaceTried) {
  try {
    data::LoadClientLibrary("rz_no_such_client.dll", "librz_no_such_client.so.1");
    FAIL() << "a library that does not exist was loaded";
  } catch (const platform::OsError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("Client library rz_no_such_client.dll missing"), std::string::npos)
        << message;
    EXPECT_NE(message.find(platform::ProgramFolder() + "rz_no_such_client.dll"), std::string::npos)
        << message;
#ifdef _WIN32
    EXPECT_NE(message.find("; rz_no_such_client.dll: "), std::string::npos) << message;
#else
    EXPECT_NE(message.find("; librz_no_such_client.so.1: "), std::string::npos) << message;
#endif
  }
}

#ifdef _WIN32
TEST(ClientLibrary, WithoutFbclientTheLocalConnectionCannotOpen) {
  LocalConnection connection(LocalProfile{"", kServerDatabasePath, "SYSDBA", Secret("x")});
  try {
    connection.Open();
    FAIL() << "opened without a client library";
  } catch (const platform::OsError& error) {
    EXPECT_NE(std::string(error.what()).find("Client library fbclient.dll missing"),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(connection.Connected());
}

TEST(ClientLibrary, WithoutLibmysqlTheReleaseConnectionCannotConnect) {
  ReleaseConnection webConn(ReleaseConnectionSettings{"127.0.0.1:1", "rz", "rz", Secret("x")});
  try {
    webConn.Connect();
    FAIL() << "connected without a client library";
  } catch (const platform::OsError& error) {
    EXPECT_NE(std::string(error.what()).find("Client library libmysql.dll missing"),
              std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(webConn.Connected());
}
#endif

}  // namespace
}  // namespace rz
