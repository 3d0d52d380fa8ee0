#pragma once

#include <string>
#include <vector>

#include "data/release_query.h"

namespace rz::test {

// Every row of an opened query, each as its columns' text joined by "|", as tests compare them.
inline std::vector<std::string> JoinedRows(ReleaseQuery& query,
                                           const std::vector<std::string>& columns) {
  std::vector<std::string> rows;
  for (int i = 0; i < query.RecordCount(); ++i, query.Next()) {
    std::string row;
    for (const std::string& column : columns) {
      row += (row.empty() ? "" : "|") + query.FieldAsString(column);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace rz::test
