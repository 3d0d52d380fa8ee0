#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "data/release_query.h"
#include "data/release_result.h"
#include "platform/os_error.h"

namespace rz {
namespace {

using data::IsDateTimeType;
using data::IsDecimalType;
using data::IsFloatType;
using data::IsIntegerType;
using data::IsTextType;
using data::kFirstFetchRoom;
using platform::OsError;

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or with a fraction of a second, as the client writes
// DATE, DATETIME and TIMESTAMP values as text; the fraction is dropped.
std::optional<DateTime> ParseDateTime(const std::string& text) {
  DateTime time;
  const int read = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &time.year, &time.month,
                               &time.day, &time.hour, &time.minute, &time.second);
  if (read != 3 && read != 6) return std::nullopt;
  return time;
}
[[noreturn]] void CannotRead(const ReleaseQuery::Result::Column& column, const char* type) {
  throw OsError("Field '" + column.name + "' cannot be read as " + type);
}

}  // namespace

bool ReleaseQuery::Result::FetchRow() {
  for (Column& column : columns) column.isNull = true;
  if (!statement) return false;
  const int fetched = api->stmt_fetch(statement->get());
  if (fetched == 1) statement->Raise();
  if (fetched != 0 && fetched != MYSQL_DATA_TRUNCATED) return false;
  for (size_t i = 0; i < columns.size(); ++i) {
    Column& column = columns[i];
    column.isNull = nulls[i] != 0;
    if (column.isNull || outputs[i].buffer_type != MYSQL_TYPE_STRING) continue;
    if (lengths[i] <= kFirstFetchRoom) {
      column.text = texts[i].substr(0, lengths[i]);
      continue;
    }
    // Fetched again whole into a buffer of its full length; the bound buffer stays as it is
    // for the rows after this one.
    column.text.assign(lengths[i], '\0');
    MYSQL_BIND whole;
    std::memset(&whole, 0, sizeof whole);
    whole.buffer_type = MYSQL_TYPE_STRING;
    whole.buffer = column.text.data();
    whole.buffer_length = lengths[i];
    if (api->stmt_fetch_column(statement->get(), &whole, static_cast<unsigned int>(i), 0) != 0) {
      statement->Raise();
    }
  }
  return true;
}

std::int32_t ReleaseQuery::FieldAsInteger(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  long long value = 0;
  if (IsIntegerType(column.type)) {
    if (column.isNull) return 0;
    if (column.isUnsigned &&
        static_cast<unsigned long long>(column.integer) >
            static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max())) {
      CannotRead(column, "a 32-bit integer");
    }
    value = column.integer;
  } else if (IsDecimalType(column.type) || IsTextType(column.type)) {
    if (column.isNull) return 0;
    const char* end = column.text.data() + column.text.size();
    const auto [next, error] = std::from_chars(column.text.data(), end, value);
    if (error != std::errc() || next != end) CannotRead(column, "a 32-bit integer");
  } else {
    CannotRead(column, "a 32-bit integer");
  }
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    CannotRead(column, "a 32-bit integer");
  }
  return static_cast<std::int32_t>(value);
}

double ReleaseQuery::FieldAsFloat(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  if (IsFloatType(column.type)) return column.isNull ? 0.0 : column.real;
  if (IsIntegerType(column.type)) {
    if (column.isNull) return 0.0;
    return column.isUnsigned ? static_cast<double>(static_cast<unsigned long long>(column.integer))
                             : static_cast<double>(column.integer);
  }
  if (IsDecimalType(column.type) || IsTextType(column.type)) {
    if (column.isNull) return 0.0;
    double value = 0;
    const char* end = column.text.data() + column.text.size();
    const auto [next, error] = std::from_chars(column.text.data(), end, value);
    if (error != std::errc() || next != end) CannotRead(column, "a number");
    return value;
  }
  CannotRead(column, "a number");
}

bool ReleaseQuery::FieldAsBoolean(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  // A MySQL BOOLEAN is TINYINT(1); BIT(1) is the other one-bit column.
  if (column.type == MYSQL_TYPE_TINY && column.length == 1) {
    return !column.isNull && column.integer != 0;
  }
  if (column.type == MYSQL_TYPE_BIT && column.length == 1) {
    return !column.isNull && column.text.find_first_not_of('\0') != std::string::npos;
  }
  CannotRead(column, "a boolean");
}

DateTime ReleaseQuery::FieldAsDateTime(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  if (!IsDateTimeType(column.type)) CannotRead(column, "a date and time");
  if (column.isNull) return {};
  const std::optional<DateTime> time = ParseDateTime(column.text);
  if (!time) CannotRead(column, "a date and time");
  return *time;
}

std::string ReleaseQuery::FieldAsString(const std::string& name) const {
  const Result::Column& column = result_->Find(name);
  if (column.isNull) return {};
  if (IsIntegerType(column.type)) {
    return column.isUnsigned ? std::to_string(static_cast<unsigned long long>(column.integer))
                             : std::to_string(column.integer);
  }
  if (IsFloatType(column.type)) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, column.real);
    return error == std::errc() ? std::string(text, end) : std::string();
  }
  return column.text;
}

}  // namespace rz
