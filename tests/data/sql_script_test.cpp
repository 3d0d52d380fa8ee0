/*
 * Checks how a Firebird script is cut into statements and which statements count as transaction
 * control. Both tests run tables of inputs with expectations that do not stop the loop, so one run
 * reports every failing case. The two functions are tested apart, but the second takes its input
 * in the form the first returns, without a terminator.
 */
#include "data/sql_script.h"

#include <gtest/gtest.h>

namespace rz::data {
namespace {

using Statements = std::vector<std::string>;

// SET TERM lines take effect but are not returned. After "SET TERM ^ ;" the semicolons in the
// procedure body are plain text and END^ closes it, while the ^ inside ';^' is skipped as quoted.
TEST(SplitFirebirdScript, StatementsAndTerminators) {
  const struct {
    const char* name;
    std::string script;
    Statements expected;
  } cases[] = {
      {"plain",
       "create table t (a int);\ninsert into t values (1);\n",
       {"create table t (a int)", "insert into t values (1)"}},
      {"last statement without terminator",
       "delete from t;\nupdate t set a = 2",
       {"delete from t", "update t set a = 2"}},
      {"empty pieces and blanks",
       " ;\n;\r\n  select 1 from rdb$database  ;  \n",
       {"select 1 from rdb$database"}},
      {"terminator in text, doubled quote",
       "insert into t values ('a;b''c;');",
       {"insert into t values ('a;b''c;')"}},
      {"terminator in a quoted name",
       "create table \"x;y\" (\"a\"\"b;\" int);",
       {"create table \"x;y\" (\"a\"\"b;\" int)"}},
      {"comments hold terminators and lead statements",
       "-- first; not a statement\n/* a; b */ insert into t values (1); -- tail;\n"
       "/* only a comment; */",
       {"insert into t values (1)"}},
      {"comment inside a statement stays",
       "insert /* x; */ into t values (1);",
       {"insert /* x; */ into t values (1)"}},
      {"set term around a procedure body",
       "SET TERM ^ ;\n"
       "CREATE PROCEDURE p AS\nBEGIN\n  INSERT INTO t VALUES (1);\n  INSERT INTO t VALUES "
       "(';^');\nEND^\n"
       "SET TERM ; ^\n"
       "insert into t values (2);",
       {"CREATE PROCEDURE p AS\nBEGIN\n  INSERT INTO t VALUES (1);\n  INSERT INTO t VALUES "
        "(';^');\nEND",
        "insert into t values (2)"}},
      {"set term in lower case, longer terminator, no blank before it",
       "set term !! ;execute block as begin end!!set term ;!!select 1 from rdb$database;",
       {"execute block as begin end", "select 1 from rdb$database"}},
      {"unclosed quote runs to the end",
       "select 1 from t; insert into t values ('a;",
       {"select 1 from t", "insert into t values ('a;"}},
  };
  for (const auto& c : cases) {
    // Whole lists are compared, so an extra empty statement fails too: the three terminators of
    // "empty pieces and blanks" must give one statement.
    EXPECT_EQ(SplitFirebirdScript(c.script), c.expected) << c.name;
  }
}

TEST(IsTransactionControl, OnlyWholeCommitAndRollbackStatements) {
  for (const char* yes :
       {"COMMIT", "commit work", "Rollback", "ROLLBACK WORK", "commit  retaining"}) {
    EXPECT_TRUE(IsTransactionControl(yes)) << yes;
  }
  // A match on the first word alone would wrongly accept "rollback to savepoint s", which undoes
  // work only back to the savepoint, and a bare prefix match would accept COMMITTED.
  for (const char* no : {"", "commit transaction t", "rollback to savepoint s",
                         "insert into commit values (1)", "COMMITTED"}) {
    EXPECT_FALSE(IsTransactionControl(no)) << no;
  }
}

}  // namespace
}  // namespace rz::data
