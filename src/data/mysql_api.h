#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "data/client_library.h"
#include "platform/dynamic_library.h"

namespace rz::data {

// The functions of the MySQL client library ("libmysql.dll") that the release connection calls,
// resolved from the library loaded at run time. The declarations come from libmariadb-dev's
// mysql.h, whose structures (MYSQL_BIND, MYSQL_FIELD) are laid out as MySQL's own client lays
// them out, and which gives the Windows calling convention (__stdcall) to the 32-bit build.
// Only calls whose meaning is the same in both clients are used: options beyond the connect,
// read and write timeouts have different numbers in the two families (the one MariaDB option set
// on every connection, the restricted authentication, is numbered far above MySQL's, whose client
// refuses it as unknown; the TLS options of a release database with a CA are set only once that
// refusal has not come), and date-time values travel as text because MYSQL_TIME differs between
// them.
struct MysqlApi {
  MysqlApi() = default;
  MysqlApi(const MysqlApi&) = delete;
  MysqlApi& operator=(const MysqlApi&) = delete;
  // Releases what the library keeps for the process before the library itself goes.
  ~MysqlApi();

  platform::DynamicLibrary library;
  decltype(&mysql_init) init = nullptr;
  decltype(&mysql_options) options = nullptr;
  decltype(&mysql_real_connect) real_connect = nullptr;
  decltype(&mysql_close) close = nullptr;
  decltype(&mysql_error) error = nullptr;
  decltype(&mysql_errno) error_number = nullptr;
  decltype(&mysql_ping) ping = nullptr;
  decltype(&mysql_set_character_set) set_character_set = nullptr;
  decltype(&mysql_real_query) real_query = nullptr;
  decltype(&mysql_autocommit) autocommit = nullptr;
  decltype(&mysql_commit) commit = nullptr;
  decltype(&mysql_rollback) rollback = nullptr;
  decltype(&mysql_server_end) server_end = nullptr;
  decltype(&mysql_free_result) free_result = nullptr;
  decltype(&mysql_num_fields) num_fields = nullptr;
  decltype(&mysql_fetch_fields) fetch_fields = nullptr;
  decltype(&mysql_stmt_init) stmt_init = nullptr;
  decltype(&mysql_stmt_prepare) stmt_prepare = nullptr;
  decltype(&mysql_stmt_param_count) stmt_param_count = nullptr;
  decltype(&mysql_stmt_bind_param) stmt_bind_param = nullptr;
  decltype(&mysql_stmt_execute) stmt_execute = nullptr;
  decltype(&mysql_stmt_result_metadata) stmt_result_metadata = nullptr;
  decltype(&mysql_stmt_store_result) stmt_store_result = nullptr;
  decltype(&mysql_stmt_num_rows) stmt_num_rows = nullptr;
  decltype(&mysql_stmt_affected_rows) stmt_affected_rows = nullptr;
  decltype(&mysql_stmt_insert_id) stmt_insert_id = nullptr;
  decltype(&mysql_stmt_bind_result) stmt_bind_result = nullptr;
  decltype(&mysql_stmt_fetch) stmt_fetch = nullptr;
  decltype(&mysql_stmt_fetch_column) stmt_fetch_column = nullptr;
  decltype(&mysql_stmt_errno) stmt_errno = nullptr;
  decltype(&mysql_stmt_error) stmt_error = nullptr;
  decltype(&mysql_stmt_close) stmt_close = nullptr;
  decltype(&mysql_get_ssl_cipher) get_ssl_cipher = nullptr;
};

// Loads "libmysql.dll" beside the program, else the system's client (posix: libmariadb.so.3).
// Connections that live at the same time share one load, so that the library's process-wide
// state is released once, when the last of them has gone.
std::shared_ptr<const MysqlApi> LoadMysqlApi(const ClientLibraryPolicy& policy = {});

}  // namespace rz::data
