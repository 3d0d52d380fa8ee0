#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "data/release_connection.h"
#include "platform/local_time.h"

namespace rz {

namespace data {
struct PositionalStatement;
}  // namespace data

// A date and time as the release database holds it, to the second. The zero date-time (every
// field 0) is what NULL and the columns of an empty result read as; it lies before every real
// moment.
struct DateTime : platform::LocalTime {
  static DateTime From(const platform::LocalTime& time) { return {time}; }
  bool IsZero() const { return *this == DateTime{}; }
  auto operator<=>(const DateTime&) const = default;
};

// The one query object of the release database (webquery). Each use replaces its statement, and
// a result read earlier is gone after the next use.
class ReleaseQuery {
 public:
  using Value = std::variant<std::int32_t, std::int64_t, double, std::string, DateTime>;

  explicit ReleaseQuery(ReleaseConnection& connection);
  ~ReleaseQuery();

  // Closes the previous result and replaces the statement; the parameters start unbound.
  void SetSql(std::string sql);
  // Binds a parameter by name (letter case does not matter); a name that stands twice in the
  // statement takes the value in both places.
  void SetParam(const std::string& name, Value value);

  // Runs the statement through a prepared statement with its parameters bound, counts the rows
  // of its result and keeps the first one. Connects first (Connect()).
  void Open();
  // Runs a statement that gives no rows.
  void ExecSql();
  // Adds one row to a table with the given columns set, every other column taking its default,
  // and posts it. Connects first. The caller commits on the connection.
  void InsertRow(const std::string& table, const std::vector<std::pair<std::string, Value>>& row);

  int RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }
  // Moves to the next row of the result: the vendor's tools read every row where the launcher
  // reads the first. False, every column reading as NULL, past the last row.
  bool Next();
  // The rows that the last statement without a result changed, and the AUTO_INCREMENT value
  // that its first added row took (0 when it added none).
  unsigned long long RowsAffected() const;
  unsigned long long LastInsertId() const;

  // The current row's columns (the first one after Open) by name (letter case does not matter).
  // NULL, and every column of a result without rows, reads as 0, false, the zero date-time or empty
  // text. A column whose type cannot be read as the type asked for (a boolean from anything but a
  // MySQL BOOLEAN or BIT(1), a number from a date, ...) or a name the result does not have is an
  // OsError.
  std::int32_t FieldAsInteger(const std::string& name) const;
  double FieldAsFloat(const std::string& name) const;
  bool FieldAsBoolean(const std::string& name) const;
  DateTime FieldAsDateTime(const std::string& name) const;
  std::string FieldAsString(const std::string& name) const;

  struct Result;

 private:
  void Run(const std::string& sql, const std::vector<std::pair<std::string, Value>>& parameters);
  void Execute(const data::PositionalStatement& positional,
               const std::vector<std::pair<std::string, Value>>& parameters);

  ReleaseConnection& connection_;
  std::string sql_;
  std::vector<std::pair<std::string, Value>> parameters_;
  std::unique_ptr<Result> result_;
};

}  // namespace rz
