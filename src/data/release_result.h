#pragma once

// The result of a statement on the release database as the query object keeps it: its columns,
// their types as the client reports them, and the row under the cursor.
#include <memory>
#include <string>
#include <vector>

#include "data/mysql_api.h"
#include "data/named_parameters.h"
#include "data/release_query.h"
#include "data/release_session.h"
#include "platform/os_error.h"

namespace rz {

namespace data {

// How much of a text column the first fetch takes; longer values are fetched again whole.
constexpr unsigned long kFirstFetchRoom = 256;

inline bool IsIntegerType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

inline bool IsFloatType(enum_field_types type) {
  return type == MYSQL_TYPE_FLOAT || type == MYSQL_TYPE_DOUBLE;
}

inline bool IsDecimalType(enum_field_types type) {
  return type == MYSQL_TYPE_DECIMAL || type == MYSQL_TYPE_NEWDECIMAL;
}

inline bool IsDateTimeType(enum_field_types type) {
  return type == MYSQL_TYPE_DATE || type == MYSQL_TYPE_NEWDATE || type == MYSQL_TYPE_DATETIME ||
         type == MYSQL_TYPE_TIMESTAMP;
}

inline bool IsTextType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
      return true;
    default:
      return false;
  }
}

}  // namespace data

// The columns of a result and the values of its current row (the first one once it is open),
// with the statement that holds the rest of its rows.
struct ReleaseQuery::Result {
  struct Column {
    std::string name;
    enum_field_types type = MYSQL_TYPE_NULL;
    unsigned long length = 0;  // the column's declared display length
    bool isUnsigned = false;
    bool isNull = true;  // NULL, or no row
    long long integer = 0;
    double real = 0;
    std::string text;
  };
  std::vector<Column> columns;
  unsigned long long rows = 0;
  unsigned long long affected = 0;
  unsigned long long insertId = 0;

  // What the client fills at each fetch; the addresses are bound once and must not move. The
  // library stays loaded while the statement lives.
  std::shared_ptr<const data::MysqlApi> api;
  std::unique_ptr<data::PreparedStatement> statement;
  std::vector<MYSQL_BIND> outputs;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  std::vector<std::string> texts;

  const Column& Find(const std::string& name) const {
    for (const Column& column : columns) {
      if (data::SameParameterName(column.name, name)) return column;
    }
    throw platform::OsError("Field '" + name + "' not found");
  }

  // Takes the next row of the stored result into the columns; false, every column reading as
  // NULL, when there is none.
  bool FetchRow();
};

}  // namespace rz
