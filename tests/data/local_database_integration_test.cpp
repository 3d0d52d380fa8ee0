// The local connection against real Firebird databases: attachments without a host to a copy of
// the services' template database at the initial profile's path on a scratch drive C (the
// embedded engine on Linux; under Wine the stand-in for the machine's own server, see
// tests/support/firebird_local_server.cpp) and the services' Firebird server for TCP attachments.
#include <gtest/gtest.h>

#include "data/local_database.h"
#include "data/script_runner.h"
#include "platform/files.h"
#include "platform/os_error.h"
#include "services_launcher.h"
#include "support/scratch_drive.h"
#include "test_services.h"

namespace rz {
namespace {

// Filtering by current_connection makes the attachment describe itself, whatever other attachments
// the server has at that moment.
constexpr const char* kProtocolOfThisAttachment =
    "select mon$remote_protocol from mon$attachments where mon$attachment_id = "
    "current_connection";

// The file name of the attached database, in lower case.
constexpr const char* kFileOfThisAttachment =
    "select lower(reverse(substring(reverse(mon$database_name) from 1 for "
    "position('/' in reverse(mon$database_name)) - 1))) from mon$database";

// The local road of the client library: the embedded engine of Linux's client has no network
// protocol; the Windows client's road to the machine's own server ends, in the Wine tests, at the
// services' server over TCP.
#ifdef _WIN32
constexpr const char* kLocalProtocol = "TCPv4";
#else
constexpr const char* kLocalProtocol = "";
#endif

// Returns the first column of the first row as text, so counts are compared as strings such as
// "3". A closed connection is opened by the query, which several tests use to attach again after
// Close or SetProfile.
std::string FirstValue(LocalConnection& connection, const std::string& sql,
                       const LocalConnection::Parameters& parameters = {}) {
  LocalQuery query(connection);
  query.SetSql(sql);
  for (const auto& [name, value] : parameters) query.SetParam(name, value);
  query.Open();
  return query.FieldAsString(0);
}

// Offers two separate databases under the same user: the copy on the scratch drive, new for each
// test, and the services' own database over TCP, which keeps its rows from one test to the next.
class LocalDatabaseTest : public testing::Test {
 protected:
  void SetUp() override {
    RZ_REQUIRE_SERVICES("RIZUVIVA_TEST_FIREBIRD_PORT");
    settings_.localDbUser = test::Service("RIZUVIVA_TEST_FIREBIRD_USER");
    settings_.localDbPassword = Secret(test::Service("RIZUVIVA_TEST_FIREBIRD_PASSWORD"));
    // The template is copied where the initial profile looks: C:\Dezodivurov\Server\BD\.
    drive_.emplace();
    // Needs the drive made just before it, since the copy goes to a path on drive C.
    test::InstallServerDatabase();
  }

  // The services' server database, reached over TCP as a profile with a host names it.
  LocalProfile ServerProfile() const {
    return {test::Service("RIZUVIVA_TEST_FIREBIRD_HOST") + "/" +
                test::Service("RIZUVIVA_TEST_FIREBIRD_PORT"),
            test::ServerFile(test::Service("RIZUVIVA_TEST_FIREBIRD_DATABASE")),
            settings_.localDbUser, settings_.localDbPassword};
  }

  DeploymentSettings settings_;
  // Made in SetUp only after the services are known to be there, so a skipped test leaves it empty
  // and must not dereference it.
  std::optional<test::ScratchDrive> drive_;
};

TEST_F(LocalDatabaseTest, InitialProfileIsALocalAttachmentOpenedByTheFirstStatement) {
  // Constructing the connection only stores the profile. The insert below is what attaches, as the
  // two checks of Connected() around it show.
  LocalConnection fbconn(InitialProfile(settings_));
  EXPECT_FALSE(fbconn.Connected());

  LocalQuery query(fbconn);
  query.SetSql("insert into c000004 (codigo, cnpj) values (:codigo, :cnpj)");
  query.SetParam("codigo", "1");
  // The statement says :cnpj and the value is set as CNPJ, so parameter names must match whatever
  // their case. The read by column name below asks the same of result columns.
  query.SetParam("CNPJ", "12.345.678/0001-90");
  query.ExecSql();
  EXPECT_TRUE(fbconn.Connected());
  fbconn.Commit();

  query.SetSql(kSelectCompanyCnpj);
  query.Open();
  EXPECT_EQ(query.FieldAsString(0), "12.345.678/0001-90");
  EXPECT_EQ(query.FieldAsString("CNPJ"), "12.345.678/0001-90");
  EXPECT_EQ(FirstValue(fbconn, kProtocolOfThisAttachment), kLocalProtocol);
}

TEST_F(LocalDatabaseTest, WindowCreationOpensTheInitialProfileAndGoesOnWithoutIt) {
  // Starts from the server's profile so that the later check of the database path proves that
  // OpenInitialProfile replaced it.
  LocalConnection fbconn(ServerProfile());
  OpenInitialProfile(fbconn, settings_);
  EXPECT_TRUE(fbconn.Connected());
  EXPECT_EQ(fbconn.Profile().database, kServerDatabasePath);
  // Detaches before the file is deleted, so that no open attachment keeps the database in use.
  fbconn.Close();

  platform::RemoveFile(kServerDatabasePath);
  // With the file gone the call must return without throwing. The connection stays closed but
  // keeps the initial profile, so a later statement would try that same database again.
  OpenInitialProfile(fbconn, settings_);
  EXPECT_FALSE(fbconn.Connected());
  EXPECT_EQ(fbconn.Profile().host, "");
  EXPECT_EQ(fbconn.Profile().database, kServerDatabasePath);
}

TEST_F(LocalDatabaseTest, TcpAttachmentAndProfileSwitches) {
  LocalConnection fbconn(InitialProfile(settings_));
  fbconn.Open();
  ASSERT_TRUE(fbconn.Connected());

  // Switch: close, set, open.
  fbconn.SwitchProfile(ServerProfile());
  EXPECT_TRUE(fbconn.Connected());
  EXPECT_EQ(FirstValue(fbconn, kProtocolOfThisAttachment), "TCPv4");
  // The services' shop database of this run (the Linux and the Windows runs have one each).
  const std::string database = test::Service("RIZUVIVA_TEST_FIREBIRD_DATABASE");
  EXPECT_EQ(FirstValue(fbconn, kFileOfThisAttachment),
            database.substr(database.find_last_of("/\\") + 1));

  // Setting a profile on an open connection closes it; the next statement opens the new one.
  fbconn.SetProfile(InitialProfile(settings_));
  EXPECT_FALSE(fbconn.Connected());
  EXPECT_EQ(FirstValue(fbconn, kProtocolOfThisAttachment), kLocalProtocol);
  EXPECT_EQ(FirstValue(fbconn, kFileOfThisAttachment), "base.fdb");
}

TEST_F(LocalDatabaseTest, CompanyRecordUpdateSetsEveryRowAndNumeroIsOneValue) {
  // Built without a profile, so SwitchProfile has to work on a connection that was never open as
  // well as on one that must be closed first.
  LocalConnection fbconn;
  fbconn.SwitchProfile(ServerProfile());
  LocalQuery query(fbconn);
  // The server's database outlives the test. Clearing the table makes the later count of 3 depend
  // only on the rows inserted here.
  query.SetSql("delete from c000004");
  query.ExecSql();
  for (const char* codigo : {"1", "2", "3"}) {
    // Each row starts with another cnpj and with numero '9', so none of them can match the final
    // values unless the update reached it.
    query.SetSql("insert into c000004 (codigo, cnpj, numero) values (:codigo, :cnpj, '9')");
    query.SetParam("codigo", codigo);
    query.SetParam("cnpj", std::string("old") + codigo);
    query.ExecSql();
  }
  fbconn.Commit();

  query.SetSql(kUpdateCompanyRecord);
  // Values travel as parameters, so the apostrophe in "Mercado D'Ávila" needs no escaping. The
  // single entry for numero has to fill both endereco_numero and numero.
  const LocalConnection::Parameters values = {{"filial", "Mercado Conceição Ltda"},
                                              {"cnpj", "12345678000190"},
                                              {"fantasia", "Mercado D'Ávila"},
                                              {"telefone", "(11) 5555-0000"},
                                              {"bairro", "Centro"},
                                              {"endereco", "Rua São João"},
                                              {"numero", "120A"},
                                              {"complemento", "Sala 1"},
                                              {"uf", "SP"},
                                              {"cep", "01001000"},
                                              {"cidade", "São Paulo"}};
  for (const auto& [name, value] : values) query.SetParam(name, value);
  query.ExecSql();
  fbconn.Commit();
  fbconn.Close();

  // Read back on a new attachment: committed, on all three rows, both number columns alike.
  LocalConnection reader(ServerProfile());
  EXPECT_EQ(FirstValue(reader, "select count(*) from c000004"), "3");
  // The same value list now serves as the condition, with :numero used twice. A row counts only if
  // all twelve columns match, so "3" means that no row and no column was missed.
  EXPECT_EQ(FirstValue(reader,
                       "select count(*) from c000004 where filial = :filial and cnpj = :cnpj "
                       "and fantasia = :fantasia and telefone = :telefone and bairro = :bairro "
                       "and endereco = :endereco and endereco_numero = :numero and numero = "
                       ":numero and complemento = :complemento and uf = :uf and cep = :cep and "
                       "cidade = :cidade",
                       values),
            "3");
  // The comparison above takes place in the server. This line brings accented text back to the
  // client and so covers the conversion of results too.
  EXPECT_EQ(FirstValue(reader, "select first 1 cidade from c000004"), "São Paulo");
}

TEST_F(LocalDatabaseTest, PaymentMethodInsertWithItsConstantAndUncommittedWorkIsUndone) {
  LocalConnection fbconn(InitialProfile(settings_));
  LocalQuery query(fbconn);
  query.SetSql(kInsertPaymentMethod);
  query.SetParam("CODIGO", "000100");
  query.SetParam("DESC", " Pix");
  query.ExecSql();
  fbconn.Commit();
  // The query keeps its statement after ExecSql and after the commit, so new parameter values are
  // enough to run it again.
  query.SetParam("CODIGO", "000101");
  query.SetParam("DESC", "never committed");
  query.ExecSql();
  // Closing without a commit must discard the second insert. The count that follows attaches again
  // and finds only the first row.
  fbconn.Close();

  EXPECT_EQ(FirstValue(fbconn, "select count(*) from c000014"), "1");
  // The leading space of " Pix" has to survive. The 10 was set by no parameter, so it comes from
  // the insert statement itself.
  EXPECT_EQ(FirstValue(fbconn,
                       "select formapgto || '|' || tipo from c000014 where codigo = "
                       ":c",
                       {{"c", "000100"}}),
            " Pix|10");
  // An empty result reads as empty text; an unknown column is a failure.
  query.SetSql("select formapgto from c000014 where codigo = 'none'");
  query.Open();
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_EQ(query.FieldAsString("FORMAPGTO"), "");
  // The result is still empty here, so a wrong column name must throw even when there is no row to
  // read, and not pass as empty text.
  EXPECT_THROW(query.FieldAsString("OTHER"), platform::OsError);
}

TEST_F(LocalDatabaseTest, FailedOpensSayWhyAndNeverShowThePassword) {
  const std::string password = settings_.localDbPassword.Reveal();
  // The three cases fail at different stages: finding the file, logging in, and reaching a server
  // at all. The array is not const because each profile is moved into its connection.
  struct {
    const char* name;
    LocalProfile profile;
  } cases[] = {
      {"missing database file",
       {"", "C:\\Dezodivurov\\PDV\\BD\\DATPDV.FDB", "SYSDBA", Secret(password)}},
      {"wrong password over TCP",
       {ServerProfile().host, ServerProfile().database, "SYSDBA", Secret(password + "-wrong")}},
      {"no server on that port",
       {"127.0.0.1/1", ServerProfile().database, "SYSDBA", Secret(password)}},
  };
  for (auto& c : cases) {
    LocalConnection fbconn(std::move(c.profile));
    try {
      fbconn.Open();
      ADD_FAILURE() << c.name << ": opened";
    } catch (const platform::OsError& error) {
      const std::string message = error.what();
      EXPECT_FALSE(message.empty()) << c.name;
      // The wrong password is the real one with "-wrong" added, so this search would find either
      // of them in the message.
      EXPECT_EQ(message.find(password), std::string::npos) << c.name << ": " << message;
    }
    // A failed open must leave the object closed and not half attached.
    EXPECT_FALSE(fbconn.Connected()) << c.name;
  }
}

class ExecutarScriptTest : public LocalDatabaseTest {
 protected:
  void SetUp() override {
    LocalDatabaseTest::SetUp();
    // A skip inside the base class's SetUp returns only from that function. Without this check the
    // next line would dereference a drive that was never made.
    if (IsSkipped()) return;
    log_.emplace(statusText_, LogPlacement{"C:\\Dezodivurov\\", drive_->Folder()},
                 platform::RegionalFormats{});
  }

  // Gives empty text while there is no log yet, so a test can take its length before a run and cut
  // the new part out afterwards.
  std::string Log() const {
    const std::string path = "C:\\Dezodivurov\\log_launcher.txt";
    return platform::FileExists(path) ? test::ReadBytes(path) : std::string();
  }

  // Declared before log_, which is constructed with it, so it is also destroyed after it. The
  // tests read it to see what was shown on screen.
  StatusText statusText_;
  std::optional<StatusLog> log_;
};

TEST_F(ExecutarScriptTest, SetTermProcedureBodiesAndAFailingStatementAmongGoodOnes) {
  // The script mixes what a plain split at semicolons would break: one inside a quoted text,
  // several inside a procedure body, and the current terminator ^ inside a quoted text.
  const std::string path = "C:\\Dezodivurov\\Dependencias\\Script.fsql";
  // ANSI (Windows-1252) without a byte-order mark: "Conceição".
  test::WriteBytes(path,
                   "/* migration */\r\n"
                   "CREATE TABLE T_ITENS (ID INTEGER, NOME VARCHAR(40));\r\n"
                   "INSERT INTO T_ITENS VALUES (1, 'um; dois');\r\n"
                   "INSERT INTO TABELA_QUE_NAO_EXISTE VALUES (1);\r\n"
                   "INSERT INTO T_ITENS VALUES (2, 'Concei\xE7\xE3o');\r\n"
                   "SET TERM ^ ;\r\n"
                   "CREATE PROCEDURE P_ITENS RETURNS (N INTEGER) AS\r\n"
                   "BEGIN\r\n"
                   "  SELECT COUNT(*) FROM T_ITENS INTO :N;\r\n"
                   "  INSERT INTO T_ITENS VALUES (:N + 10, 'via ^ procedure;');\r\n"
                   "  SUSPEND;\r\n"
                   "END^\r\n"
                   "SET TERM ; ^\r\n"
                   "COMMIT WORK;\r\n"
                   "EXECUTE PROCEDURE P_ITENS;\r\n");
  LocalConnection fbconn(InitialProfile(settings_));
  ExecutarScript(*log_, path, fbconn);

  EXPECT_EQ(statusText_.Copy(), "Executando Linhas do Script: " + path);
  // The insert into the table that does not exist must fail without an error line for the script,
  // and the statements after it must still run.
  EXPECT_EQ(Log().find("Erro no script"), std::string::npos) << Log();
  LocalConnection reader(InitialProfile(settings_));
  // Read from a second attachment, so only committed work counts. When the procedure runs the
  // table holds two rows, so N is 2 and its insert gets the id 2 + 10 = 12.
  EXPECT_EQ(FirstValue(reader,
                       "select cast(list(id || '=' || nome, ',') as varchar(200)) from "
                       "(select id, nome from t_itens order by id)"),
            "1=um; dois,2=Conceição,12=via ^ procedure;");
}

TEST_F(ExecutarScriptTest, MissingFileAndUnopenableDatabaseAreLoggedOffScreen) {
  const struct {
    const char* name;
    bool writeScript;
    const char* database;
  } cases[] = {
      {"missing script file", false, kServerDatabasePath.c_str()},
      {"database that cannot be opened", true, "C:\\Dezodivurov\\PDV\\BD\\DATPDV.FDB"},
  };
  for (const auto& c : cases) {
    const std::string path = "C:\\Dezodivurov\\PDV\\SQL RUVELINA.fsql";
    if (c.writeScript) {
      // Begins with the UTF-8 byte-order mark, unlike the ANSI script of the previous test. The
      // script can be read, so the error has to come from the database.
      test::WriteBytes(path, "\xEF\xBB\xBFINSERT INTO C000014 (CODIGO) VALUES ('1');\n");
    } else if (platform::FileExists(path)) {
      platform::RemoveFile(path);
    }
    LocalConnection fbconn(
        LocalProfile{"", c.database, settings_.localDbUser, settings_.localDbPassword});
    // The cases share one log file. Remembering the old text and cutting it off keeps the first
    // case's error from being counted in the second.
    const std::string before = Log();
    ExecutarScript(*log_, path, fbconn);

    const std::string added = Log().substr(before.size());
    EXPECT_NE(added.find("Executando Linhas do Script: " + path + "\r\n"), std::string::npos)
        << c.name;
    const size_t error = added.find("Erro no script: ");
    ASSERT_NE(error, std::string::npos) << c.name << ": " << added;
    // One error line, with the runner's or the database's own message after the prefix.
    EXPECT_EQ(added.find("Erro no script: ", error + 1), std::string::npos) << c.name;
    // The prefix "Erro no script: " is 16 characters long, so this is the first character of the
    // message. A line end at that place would mean an empty message.
    EXPECT_NE(added[error + 16], '\r') << c.name;
    // The screen still shows the line written at the start, so the error went to the log file
    // only.
    EXPECT_EQ(statusText_.Copy(), "Executando Linhas do Script: " + path) << c.name;
  }
}

// An attachment lost in the middle of a script ends the script with its error: the statements
// after it do not run, and no new attachment for the final commit pretends that all went well.
// The script's second statement has the server remove the script's own attachment (through the
// monitoring tables, from a second attachment).
TEST_F(ExecutarScriptTest, AnAttachmentLostMidScriptIsReported) {
  const std::string path = "C:\\Dezodivurov\\Dependencias\\Script.fsql";
  const LocalProfile server = ServerProfile();
  // The form is host/port:database, which ON EXTERNAL expects. The path is the service's own value
  // because it is the server that opens this second attachment, not the client.
  const std::string database = server.host + ":" + test::Service("RIZUVIVA_TEST_FIREBIRD_DATABASE");
  {
    // Recreating the table drops the rows of an earlier run. The block ends this attachment before
    // the script starts.
    LocalConnection setup(server);
    setup.ExecuteScriptStatement("recreate table t_migracao (id integer)");
    setup.Commit();
  }
  // The block reads the number of its own attachment and hands it to a second one, which deletes
  // that row from MON$ATTACHMENTS. The server then ends the script's attachment while its second
  // statement is running.
  test::WriteBytes(
      path,
      "INSERT INTO T_MIGRACAO VALUES (1);\r\n"
      "SET TERM ^ ;\r\n"
      "EXECUTE BLOCK AS\r\n"
      "DECLARE ID BIGINT;\r\n"
      "BEGIN\r\n"
      "  ID = CURRENT_CONNECTION;\r\n"
      "  EXECUTE STATEMENT ('DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?') "
      "(:ID) ON EXTERNAL '" +
          database + "' AS USER '" + settings_.localDbUser + "' PASSWORD '" +
          settings_.localDbPassword.Reveal() +
          "';\r\n"
          "END^\r\n"
          "SET TERM ; ^\r\n"
          "INSERT INTO T_MIGRACAO VALUES (3);\r\n");
  LocalConnection fbconn(server);
  ExecutarScript(*log_, path, fbconn);

  const std::string log = Log();
  const size_t error = log.find("Erro no script: ");
  ASSERT_NE(error, std::string::npos) << log;
  // Exactly one error line: the script stops at the loss and does not report each remaining
  // statement in turn.
  EXPECT_EQ(log.find("Erro no script: ", error + 1), std::string::npos) << log;
  EXPECT_EQ(statusText_.Copy(), "Executando Linhas do Script: " + path);
  LocalConnection reader(server);
  // The server rolls back the open work of an attachment that it removes, so the 1 had been
  // committed before the loss. The missing 3 shows that the last insert did not run on a new
  // attachment.
  EXPECT_EQ(FirstValue(reader, "select cast(list(id, ',') as varchar(20)) from t_migracao"), "1");
}

}  // namespace
}  // namespace rz
