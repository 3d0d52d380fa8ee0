// The release connection with ReleaseDbCa set: TLS or no session at all. Against the services'
// two real MariaDB servers, the one that speaks TLS with a certificate of the throwaway CA of its
// start (for 127.0.0.1 and localhost) and the one without TLS, and against an impostor that
// offers no TLS and asks for the password in clear.
#include <gtest/gtest.h>

#include <string>

#include "data/release_database.h"
#include "impostor_mysql_server.h"
#include "platform/os_error.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "test_services.h"

namespace rz {
namespace {

using platform::OsError;

// The release settings as the launcher makes them from a deployment, so that ReleaseDbCa takes
// the path from the deployment to the connection.
ReleaseConnectionSettings TlsServerSettings(
    const std::string& host, const std::string& port, const std::string& ca,
    const std::string& database = test::Service("RIZUVIVA_TEST_MARIADB_TLS_DATABASE")) {
  DeploymentSettings deployment = test::ServicesDeployment();
  deployment.releaseDbServer = host + ":" + port;
  deployment.releaseDbName = database;
  deployment.releaseDbCa = ca;
  ReleaseConnectionSettings settings = ReleaseSettingsFrom(deployment);
  settings.loginTimeout = std::chrono::seconds(10);
  return settings;
}

// The cipher of the session as the server sees it: empty for a session in clear. Read on the
// server, since the Windows client (Schannel) names no cipher of its own.
std::string ServerSideCipher(ReleaseConnection& connection) {
  ReleaseQuery query(connection);
  query.SetSql("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  return query.FieldAsString("Value");
}

class ReleaseDatabaseTlsTest : public testing::Test {
 protected:
  void SetUp() override { RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_TLS_PORT"); }
};

TEST_F(ReleaseDatabaseTlsTest, WithACaTheSessionIsTlsWithTheServerThatCaVouchesForOrNone) {
  const std::string ca = test::OnDriveZ(test::Service("RIZUVIVA_TEST_MARIADB_TLS_CA"));
  const std::string otherCa = test::OnDriveZ(test::Service("RIZUVIVA_TEST_MARIADB_TLS_OTHER_CA"));
  const std::string tlsPort = test::Service("RIZUVIVA_TEST_MARIADB_TLS_PORT");
  const std::string tlsDatabase = test::Service("RIZUVIVA_TEST_MARIADB_TLS_DATABASE");
  const std::string plainPort = test::Service("RIZUVIVA_TEST_MARIADB_PORT");
  // The server without TLS would let the account in: only the client can refuse it.
  const std::string plainDatabase = test::Service("RIZUVIVA_TEST_MARIADB_DATABASE");
  const std::string password = test::Service("RIZUVIVA_TEST_MARIADB_PASSWORD");
  enum class Outcome { kTls, kClear, kRefused };
  const struct {
    const char* name;
    std::string host;
    std::string port;
    std::string database;
    std::string ca;
    Outcome outcome;
  } cases[] = {
      {"the CA that signed the server's certificate", "127.0.0.1", tlsPort, tlsDatabase, ca,
       Outcome::kTls},
      // What a till without ReleaseDbCa does, as before: the server offers TLS, nothing asks
      // for it, and the session is in clear.
      {"no CA", "127.0.0.1", tlsPort, tlsDatabase, "", Outcome::kClear},
      {"a CA that did not sign the server's certificate", "127.0.0.1", tlsPort, tlsDatabase,
       otherCa, Outcome::kRefused},
      // The same server and CA, dialled by a name of 127.0.0.1 that its certificate does not
      // carry.
      {"a host name the certificate does not carry", "127.1", tlsPort, tlsDatabase, ca,
       Outcome::kRefused},
      {"a server without TLS", "127.0.0.1", plainPort, plainDatabase, ca, Outcome::kRefused},
      {"a CA file that is not there", "127.0.0.1", tlsPort, tlsDatabase, ca + ".missing",
       Outcome::kRefused},
  };
  for (const auto& c : cases) {
    ReleaseConnection connection(TlsServerSettings(c.host, c.port, c.ca, c.database));
    if (c.outcome == Outcome::kRefused) {
      try {
        connection.Connect();
        ADD_FAILURE() << c.name << ": connected, with the cipher '" << ServerSideCipher(connection)
                      << "'";
      } catch (const OsError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("Conexão segura (TLS) com o banco de dados de versões recusada"),
                  std::string::npos)
            << c.name << ": " << message;
        EXPECT_NE(message.find(c.ca), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(message.find(password), std::string::npos) << c.name << ": " << message;
      }
      EXPECT_FALSE(connection.Connected()) << c.name;
      continue;
    }
    ASSERT_NO_THROW(connection.Connect()) << c.name;
    const std::string cipher = ServerSideCipher(connection);
    if (c.outcome == Outcome::kTls) {
      EXPECT_NE(cipher, "") << c.name;
    } else {
      EXPECT_EQ(cipher, "") << c.name;
    }
  }
}

// A stand-in on the server's address that offers no TLS never sees the account: the client
// stops at the greeting, before the login that would name the user.
TEST_F(ReleaseDatabaseTlsTest, AServerWithoutTlsGetsNoLogin) {
  test::ImpostorMysqlServer impostor("mysql_clear_password");
  ReleaseConnection connection(
      TlsServerSettings("127.0.0.1", std::to_string(impostor.Port()),
                        test::OnDriveZ(test::Service("RIZUVIVA_TEST_MARIADB_TLS_CA"))));
  EXPECT_THROW(connection.Connect(), OsError);
  EXPECT_FALSE(impostor.AnsweredTheSwitch());
  const std::string received = impostor.Received();
  EXPECT_EQ(received.find(test::Service("RIZUVIVA_TEST_MARIADB_USER")), std::string::npos)
      << received.size() << " bytes received";
}

}  // namespace
}  // namespace rz
