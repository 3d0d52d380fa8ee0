/*
 * Runs a table of SQL texts through ToPositionalParameters and compares both halves of the result:
 * the text with ? markers and the names behind them. The rows cover where a name ends, which
 * colons are left alone, and where the two dialects need different input.
 */
#include "data/named_parameters.h"

#include <gtest/gtest.h>

namespace rz::data {
namespace {

TEST(ToPositionalParameters, MarkersAndNames) {
  using Names = std::vector<std::string>;
  const struct {
    const char* name;
    // Decides what counts as a comment or an escape: in the MySQL row "1--:a" the dashes open no
    // comment, so :a becomes a marker.
    SqlDialect dialect;
    std::string sql;
    std::string text;
    // One entry for each marker, in text order and with repeats, so values can be bound by
    // position: the first row has three markers and lists numero twice. Empty means the text must
    // come back unchanged.
    Names names;
  } cases[] = {
      {"one name twice is two markers",
       SqlDialect::kFirebird,
       "update c set endereco_numero = :numero, numero = :numero, uf = :uf",
       "update c set endereco_numero = ?, numero = ?, uf = ?",
       {"numero", "numero", "uf"}},
      {"names end at other characters",
       SqlDialect::kMySql,
       "select * from v where p = :prog and DATE(d)=:dia_1)",
       "select * from v where p = ? and "
       "DATE(d)=?)",
       {"prog", "dia_1"}},
      {"quoted text, names and comments keep colons",
       SqlDialect::kFirebird,
       "select ':a', \":b\" from t -- :c\n where x = :d /* :e */",
       "select ':a', \":b\" from t -- "
       ":c\n where x = ? /* :e */",
       {"d"}},
      {"doubled quotes stay inside",
       SqlDialect::kFirebird,
       "select 'it''s :x' from t where y = :y",
       "select 'it''s :x' from t where y = ?",
       {"y"}},
      {"mysql backslash escapes, backticks and #",
       SqlDialect::kMySql,
       "select 'a\\':b', `c:d` from t # :e\nwhere f = :f",
       "select 'a\\':b', `c:d` from t # "
       ":e\nwhere f = ?",
       {"f"}},
      {"mysql -- needs a blank after it",
       SqlDialect::kMySql,
       "select 1--:a\n",
       "select 1--?\n",
       {"a"}},
      {"assignment, double colon and a lone colon",
       SqlDialect::kMySql,
       "set @a := 1, @b = x::y, @c = ':' , z = : w",
       "set @a := 1, @b = x::y, @c = ':' , z = : w",
       {}},
  };
  for (const auto& c : cases) {
    const PositionalStatement result = ToPositionalParameters(c.sql, c.dialect);
    // EXPECT rather than ASSERT, so a mismatch still lets the names and the later rows be checked.
    EXPECT_EQ(result.text, c.text) << c.name;
    EXPECT_EQ(result.names, c.names) << c.name;
  }
}

}  // namespace
}  // namespace rz::data
