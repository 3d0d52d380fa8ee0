// The release connection and its query against the services' MariaDB server, which holds the
// release tables with MySQL BOOLEAN switches and columns of its own beside the launcher's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "data/release_database.h"
#include "loopback_tcp.h"
#include "platform/os_error.h"
#include "services_launcher.h"
#include "test_services.h"

namespace rz {
namespace {

using platform::OsError;

// Program codes of these tests, far from the real ones, so that each test owns its rows.
constexpr std::int32_t kProgramWithoutRows = 9001;
constexpr std::int32_t kProgramWithRows = 9002;
constexpr std::int32_t kProgramRegistering = 9003;
constexpr std::int32_t kProgramOfManyRows = 9004;
constexpr std::int32_t kProgramInTransactions = 9005;

// A loopback relay to the server that can be told to stop passing anything on while it keeps both
// connections open, as a half-open connection or a hung server does. It lets go of everything
// after holdFor, so that a client without time limits would come back then.
class FreezingRelay {
 public:
  FreezingRelay(const std::string& host, int port, std::chrono::seconds holdFor)
      : holdFor_(holdFor), listener_(test::TcpSocket::Listen(1)), port_(listener_.Port()) {
    thread_ = std::thread([this, host, port] { Relay(host, port); });
  }
  ~FreezingRelay() {
    stop_ = true;
    thread_.join();
  }

  int Port() const { return port_; }
  void Freeze() { frozen_ = true; }

 private:
  void Relay(const std::string& host, int port) {
    const test::TcpSocket client = listener_.Accept();
    const test::TcpSocket server = test::TcpSocket::Connect(host, port);
    if (!client || !server) return;
    std::chrono::steady_clock::time_point frozenAt{};
    while (!stop_) {
      if (frozen_) {
        if (frozenAt == std::chrono::steady_clock::time_point{}) {
          frozenAt = std::chrono::steady_clock::now();
        }
        if (std::chrono::steady_clock::now() - frozenAt > holdFor_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      const auto [fromClient, fromServer] =
          test::TcpSocket::Readable(client, server, std::chrono::milliseconds(20));
      const struct {
        bool ready;
        const test::TcpSocket& from;
        const test::TcpSocket& to;
      } directions[] = {{fromClient, client, server}, {fromServer, server, client}};
      for (const auto& direction : directions) {
        if (!direction.ready) continue;
        char buffer[16384];
        const long got = direction.from.Receive(buffer, sizeof buffer);
        if (got <= 0) return;
        if (!direction.to.SendAll(buffer, static_cast<std::size_t>(got))) return;
      }
    }
  }

  std::chrono::seconds holdFor_;
  test::TcpSocket listener_;
  int port_ = 0;
  std::atomic<bool> frozen_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class ReleaseDatabaseTest : public testing::Test {
 protected:
  void SetUp() override { RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_MARIADB_PORT"); }

  static ReleaseConnectionSettings Settings() {
    return ReleaseSettingsFrom(test::ServicesDeployment());
  }

  // Fixture rows go in through the same bound statements as the launcher's own.
  static void Run(ReleaseQuery& query, const std::string& sql,
                  const std::vector<std::pair<std::string, ReleaseQuery::Value>>& values) {
    query.SetSql(sql);
    for (const auto& [name, value] : values) query.SetParam(name, value);
    query.ExecSql();
  }
};

TEST_F(ReleaseDatabaseTest, EmptyResultsAndNullsReadAsZeroFalseZeroDateAndEmptyText) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  EXPECT_FALSE(webConn.Connected());
  Run(webquery, "delete from versoes where programa = :prog", {{"prog", kProgramWithRows}});
  Run(webquery,
      "insert into versoes (programa, versao, cancelado, data_release, quantidade_dia, notas) "
      "values (:prog, 2.4, true, '2021-03-05 14:30:00', 20, 'older'), "
      "(:prog, 2.5, NULL, NULL, NULL, NULL)",
      {{"prog", kProgramWithRows}});

  const struct {
    const char* name;
    std::int32_t program;
    int rows;
    double versao;
  } cases[] = {
      {"no row for the program code", kProgramWithoutRows, 0, 0.0},
      {"newest row first, its other columns NULL", kProgramWithRows, 2, 2.5},
  };
  for (const auto& c : cases) {
    webConn.Connect();
    webquery.SetSql(kSelectVersoes);
    webquery.SetParam("prog", c.program);
    webquery.Open();
    EXPECT_EQ(webquery.RecordCount(), c.rows) << c.name;
    EXPECT_EQ(webquery.FieldAsFloat("versao"), c.versao) << c.name;
    EXPECT_FALSE(webquery.FieldAsBoolean("cancelado")) << c.name;
    EXPECT_TRUE(webquery.FieldAsDateTime("data_release").IsZero()) << c.name;
    EXPECT_EQ(webquery.FieldAsInteger("quantidade_dia"), 0) << c.name;
    EXPECT_EQ(webquery.FieldAsString("notas"), "") << c.name;
  }
  EXPECT_TRUE(webConn.Connected());

  // The older row, with every column set, reads in its own types.
  webquery.SetSql("select * from versoes where programa = :prog and versao < :v");
  webquery.SetParam("prog", kProgramWithRows);
  webquery.SetParam("V", 2.45);
  webquery.Open();
  EXPECT_EQ(webquery.FieldAsFloat("VERSAO"), 2.4);
  EXPECT_TRUE(webquery.FieldAsBoolean("cancelado"));
  EXPECT_EQ(webquery.FieldAsDateTime("data_release"), (DateTime{2021, 3, 5, 14, 30, 0}));
  EXPECT_EQ(webquery.FieldAsInteger("quantidade_dia"), 20);
  EXPECT_EQ(webquery.FieldAsInteger("programa"), kProgramWithRows);
  EXPECT_EQ(webquery.FieldAsString("notas"), "older");
}

// The vendor's tools read every row: a text longer than the first fetch's room between two short
// ones must not disturb the rows after it.
TEST_F(ReleaseDatabaseTest, EveryRowOfAResultReadsInTurn) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  Run(webquery, "delete from versoes where programa = :prog", {{"prog", kProgramOfManyRows}});
  const std::string longNote(150, 'x');
  Run(webquery,
      "insert into versoes (programa, versao, cancelado, notas) values (:prog, 1.1, false, 'a'), "
      "(:prog, 1.2, true, :long), (:prog, 1.3, NULL, 'c')",
      {{"prog", kProgramOfManyRows}, {"long", longNote}});
  webquery.SetSql(
      "select versao, cancelado, concat(notas, notas, notas) as notas from versoes where "
      "programa = :prog order by versao");
  webquery.SetParam("prog", kProgramOfManyRows);
  webquery.Open();
  ASSERT_EQ(webquery.RecordCount(), 3);
  const struct {
    double versao;
    bool cancelado;
    std::string notas;
  } rows[] = {
      {1.1, false, "aaa"}, {1.2, true, longNote + longNote + longNote}, {1.3, false, "ccc"}};
  for (size_t i = 0; i < std::size(rows); ++i) {
    if (i > 0) {
      ASSERT_TRUE(webquery.Next()) << i;
    }
    EXPECT_EQ(webquery.FieldAsFloat("versao"), rows[i].versao) << i;
    EXPECT_EQ(webquery.FieldAsBoolean("cancelado"), rows[i].cancelado) << i;
    EXPECT_EQ(webquery.FieldAsString("notas"), rows[i].notas) << i;
  }
  EXPECT_FALSE(webquery.Next());
  EXPECT_EQ(webquery.FieldAsFloat("versao"), 0.0);
  EXPECT_EQ(webquery.FieldAsString("notas"), "");
}

TEST_F(ReleaseDatabaseTest, ColumnsThatCannotBeReadAsTheTypeAskedForAreFailures) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  Run(webquery, "delete from ruvelina_lojas where cnpj = :cnpj", {{"cnpj", "00000000000001"}});
  Run(webquery,
      "insert into ruvelina_lojas (cnpj, v_fixa, formas_adc, promo_a1, nivel) values (:cnpj, "
      "2.4, 'A;;B', 1, 3)",
      {{"cnpj", "00000000000001"}});
  webquery.SetSql(kSelectRuvelinaLoja);
  webquery.SetParam("cnpj", "00000000000001");
  webquery.Open();
  ASSERT_EQ(webquery.RecordCount(), 1);
  EXPECT_TRUE(webquery.FieldAsBoolean("promo_a1"));
  EXPECT_FALSE(webquery.FieldAsBoolean("promo_a3"));
  EXPECT_EQ(webquery.FieldAsString("formas_adc"), "A;;B");

  const struct {
    const char* name;
    std::function<void()> read;
  } failures[] = {
      {"a TINYINT that is not BOOLEAN as boolean", [&] { webquery.FieldAsBoolean("nivel"); }},
      {"a double as boolean", [&] { webquery.FieldAsBoolean("v_fixa"); }},
      {"text as a date", [&] { webquery.FieldAsDateTime("formas_adc"); }},
      {"text that is no number as integer", [&] { webquery.FieldAsInteger("formas_adc"); }},
      {"a column the result does not have", [&] { webquery.FieldAsString("no_such_column"); }},
  };
  for (const auto& c : failures) {
    EXPECT_THROW(c.read(), OsError) << c.name;
  }
}

TEST_F(ReleaseDatabaseTest, AQuoteInACnpjReachesTheServerAsAValue) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  const std::string quoted = "12'345\"678` -- ;\\";
  Run(webquery, "delete from ruvelina_lojas where cnpj in (:a, :b)",
      {{"a", quoted}, {"b", "99999999999999"}});
  webquery.InsertRow("ruvelina_lojas", {{"cnpj", quoted}, {"v_fixa", 2.5}});
  webConn.Commit();
  webquery.InsertRow("ruvelina_lojas", {{"cnpj", std::string("99999999999999")}});
  webConn.Commit();

  const struct {
    const char* name;
    std::string cnpj;
    int rows;
  } cases[] = {
      {"the quoted text finds its own row", quoted, 1},
      {"text that would widen a pasted condition finds nothing", "x' or '1'='1", 0},
  };
  for (const auto& c : cases) {
    webquery.SetSql(kSelectRuvelinaLoja);
    webquery.SetParam("cnpj", c.cnpj);
    webquery.Open();
    EXPECT_EQ(webquery.RecordCount(), c.rows) << c.name;
    EXPECT_EQ(webquery.FieldAsString("cnpj"), c.rows ? c.cnpj : "") << c.name;
  }
}

TEST_F(ReleaseDatabaseTest, RegisteredRowIsCommittedAndCountedOnlyOnTheServersDay) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  Run(webquery, "delete from versoes_clientes where prog_id = :prog",
      {{"prog", kProgramRegistering}});
  // The server's current moment, so that "today" is the server's day.
  webquery.SetSql("select NOW() as agora, NOW() - INTERVAL 1 DAY as ontem");
  webquery.Open();
  const DateTime now = webquery.FieldAsDateTime("agora");
  const DateTime yesterday = webquery.FieldAsDateTime("ontem");

  for (const DateTime& when : {now, yesterday}) {
    webquery.InsertRow("versoes_clientes", {{"pc_id", std::string(32, 'A')},
                                            {"prog_id", kProgramRegistering},
                                            {"versao", 2.5},
                                            {"data", when}});
    webConn.Commit();
  }

  // Another session sees the committed rows; the quota query counts today's only.
  ReleaseConnection other(Settings());
  ReleaseQuery query(other);
  query.SetSql(kSelectVersoesClientesHoje);
  query.SetParam("prog", kProgramRegistering);
  query.SetParam("versao", 2.5);
  query.Open();
  EXPECT_EQ(query.RecordCount(), 1);
  EXPECT_EQ(query.FieldAsString("pc_id"), std::string(32, 'A'));
  EXPECT_EQ(query.FieldAsDateTime("data"), now);
  EXPECT_EQ(query.FieldAsString("origem"), "launcher");  // a column left to its default
}

TEST_F(ReleaseDatabaseTest, ASessionEndedByTheServerIsReopenedByTheNextUse) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  webquery.SetSql("select CONNECTION_ID() as id");
  webquery.Open();
  const std::int32_t first = webquery.FieldAsInteger("id");

  ReleaseConnection admin(Settings());
  ReleaseQuery kill(admin);
  kill.SetSql("call encerrar_sessao(:id)");
  kill.SetParam("id", first);
  kill.ExecSql();

  webquery.SetSql(kSelectVersoes);
  webquery.SetParam("prog", kProgramWithoutRows);
  webquery.Open();
  EXPECT_EQ(webquery.RecordCount(), 0);
  webquery.SetSql("select CONNECTION_ID() as id");
  webquery.Open();
  EXPECT_NE(webquery.FieldAsInteger("id"), first);
}

// Ends a session from the server's side, as a dropped connection would look to its client.
void EndSession(const ReleaseConnectionSettings& settings, std::int32_t id) {
  ReleaseConnection admin(settings);
  ReleaseQuery kill(admin);
  kill.SetSql("call encerrar_sessao(:id)");
  kill.SetParam("id", id);
  kill.ExecSql();
}

std::int32_t SessionId(ReleaseQuery& query) {
  query.SetSql("select CONNECTION_ID() as id");
  query.Open();
  return query.FieldAsInteger("id");
}

TEST_F(ReleaseDatabaseTest, FailuresCarryTheServersErrorNumber) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  const struct {
    const char* sql;
    unsigned int number;
  } cases[] = {
      {"select sem_coluna from versoes", kErrorUnknownColumn},
      {"select * from sem_tabela", 1146},
      {"select * from", 1064},
  };
  for (const auto& c : cases) {
    webquery.SetSql(c.sql);
    try {
      webquery.Open();
      ADD_FAILURE() << c.sql;
    } catch (const ReleaseDatabaseError& error) {
      EXPECT_EQ(error.Number(), c.number) << c.sql << ": " << error.what();
    }
  }
  // The session stays usable after a failed statement.
  webquery.SetSql(kSelectVersoes);
  webquery.SetParam("prog", kProgramWithoutRows);
  EXPECT_NO_THROW(webquery.Open());
}

// What another session sees of a transaction's rows: they arrive with the commit, and go with a
// rollback or with a transaction left open when its scope ends.
TEST_F(ReleaseDatabaseTest, ATransactionsRowsAreSeenOnlyAfterItsCommit) {
  ReleaseConnection webConn(Settings());
  ReleaseQuery webquery(webConn);
  const auto count = [] {
    ReleaseConnection other(Settings());
    ReleaseQuery query(other);
    query.SetSql("select count(*) as n from versoes_clientes where prog_id = :prog");
    query.SetParam("prog", kProgramInTransactions);
    query.Open();
    return query.FieldAsInteger("n");
  };
  const auto insert = [&] {
    Run(webquery,
        "insert into versoes_clientes (pc_id, prog_id, versao, data) values ('T', :prog, 1, "
        "NOW())",
        {{"prog", kProgramInTransactions}});
    EXPECT_EQ(webquery.RowsAffected(), 1u);
  };
  Run(webquery, "delete from versoes_clientes where prog_id = :prog",
      {{"prog", kProgramInTransactions}});

  const struct {
    const char* name;
    std::function<void(ReleaseTransaction&)> end;
    int added;
  } cases[] = {
      {"committed", [](ReleaseTransaction& transaction) { transaction.Commit(); }, 1},
      {"left open", [](ReleaseTransaction&) {}, 0},
      {"rolled back", [&](ReleaseTransaction&) { webConn.Rollback(); }, 0},
  };
  for (const auto& c : cases) {
    const int before = count();
    {
      ReleaseTransaction transaction(webConn);
      EXPECT_TRUE(webConn.Held()) << c.name;
      insert();
      EXPECT_EQ(count(), before) << c.name;
      c.end(transaction);
    }
    EXPECT_FALSE(webConn.Held()) << c.name;
    EXPECT_EQ(count(), before + c.added) << c.name;
  }

  // With autocommit off, nothing is seen before the commit, in this session and in every session
  // opened after it.
  webConn.SetAutocommit(false);
  for (int session = 0; session < 2; ++session) {
    if (session == 1) EndSession(Settings(), SessionId(webquery));
    insert();
    EXPECT_EQ(count(), 1 + session) << session;
    webConn.Commit();
    EXPECT_EQ(count(), 2 + session) << session;
  }
}

// While a transaction is open a lost session is a failure of every use that finds it, never a
// new session without the transaction; once it has ended, the next use opens a new session.
TEST_F(ReleaseDatabaseTest, ASessionLostInsideATransactionIsAFailure) {
  const struct {
    const char* name;
    std::function<void(ReleaseConnection&, ReleaseQuery&)> use;
  } uses[] = {
      {"a statement",
       [](ReleaseConnection&, ReleaseQuery& query) {
         query.SetSql(kSelectVersoes);
         query.SetParam("prog", kProgramWithoutRows);
         query.Open();
       }},
      {"the commit", [](ReleaseConnection& connection, ReleaseQuery&) { connection.Commit(); }},
      {"a connect", [](ReleaseConnection& connection, ReleaseQuery&) { connection.Connect(); }},
  };
  for (const auto& use : uses) {
    ReleaseConnection webConn(Settings());
    ReleaseQuery webquery(webConn);
    const std::int32_t first = SessionId(webquery);
    {
      ReleaseTransaction transaction(webConn);
      EndSession(Settings(), first);
      EXPECT_THROW(use.use(webConn, webquery), OsError) << use.name;
      EXPECT_FALSE(webConn.Connected()) << use.name;
      // Not even a second use opens a session while the transaction is open.
      EXPECT_THROW(use.use(webConn, webquery), OsError) << use.name;
    }
    EXPECT_NE(SessionId(webquery), first) << use.name;
  }
}

// A release database that stops answering an open connection ends the use in a failure within
// the read and write time limits, long before the relay lets go of the connection.
TEST_F(ReleaseDatabaseTest, AServerThatStopsAnsweringEndsInAFailure) {
  constexpr std::chrono::seconds kHeld{40};
  FreezingRelay relay(test::Service("RIZUVIVA_TEST_MARIADB_HOST"),
                      std::stoi(test::Service("RIZUVIVA_TEST_MARIADB_PORT")), kHeld);
  ReleaseConnectionSettings settings = Settings();
  settings.server = "127.0.0.1:" + std::to_string(relay.Port());
  settings.readTimeout = settings.writeTimeout = std::chrono::seconds(1);
  settings.loginTimeout = std::chrono::seconds(2);  // the reconnection meets the relay too
  ReleaseConnection webConn(std::move(settings));
  ReleaseQuery webquery(webConn);
  webquery.SetSql(kSelectVersoes);
  webquery.SetParam("prog", kProgramWithoutRows);
  webquery.Open();

  relay.Freeze();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(webquery.Open(), OsError);
  EXPECT_LT(std::chrono::steady_clock::now() - started, kHeld / 2);
}

TEST_F(ReleaseDatabaseTest, FailedConnectionsSayWhyWithoutThePassword) {
  // A port that accepts connections and never answers: the login timeout ends the wait.
  const test::TcpSocket silent = test::TcpSocket::Listen(4);
  const std::string silentPort = std::to_string(silent.Port());

  const std::string password = Settings().password.Reveal();
  const struct {
    const char* name;
    std::string server;
    std::string password;
  } cases[] = {
      {"server that never answers", "127.0.0.1:" + silentPort, password},
      {"refused login", Settings().server, password + "-wrong"},
      {"server setting that is no address", "127.0.0.1:99999", password},
      {"nothing listening", "127.0.0.1:1", password},
  };
  for (const auto& c : cases) {
    ReleaseConnectionSettings settings = Settings();
    settings.server = c.server;
    settings.password = Secret(c.password);
    settings.loginTimeout = std::chrono::seconds(2);
    ReleaseConnection webConn(std::move(settings));
    try {
      webConn.Connect();
      ADD_FAILURE() << c.name << ": connected";
    } catch (const OsError& error) {
      const std::string message = error.what();
      EXPECT_FALSE(message.empty()) << c.name;
      EXPECT_EQ(message.find(password), std::string::npos) << c.name << ": " << message;
    }
    EXPECT_FALSE(webConn.Connected()) << c.name;
  }
}

}  // namespace
}  // namespace rz
