#include "data/mysql_api.h"

#include <mutex>

#include "data/client_library.h"

namespace rz::data {

#ifdef _WIN32
// The release connection hands the client arrays of MYSQL_BIND and reads arrays of MYSQL_FIELD
// and my_bool, so their sizes are part of the library's interface: with a header of another
// layout every element after the first would be read in the wrong place. These are the sizes of
// the client DLL the suite ships (tools/mysql-client.sh holds its own headers to the same).
#ifdef _WIN64
static_assert(sizeof(MYSQL_BIND) == 104 && sizeof(MYSQL_FIELD) == 120);
#else
static_assert(sizeof(MYSQL_BIND) == 64 && sizeof(MYSQL_FIELD) == 84);
#endif
static_assert(sizeof(my_bool) == 1);
#endif

MysqlApi::~MysqlApi() {
  if (server_end != nullptr) server_end();
}

std::shared_ptr<const MysqlApi> LoadMysqlApi(const ClientLibraryPolicy& policy) {
  static std::mutex lock;
  static std::weak_ptr<const MysqlApi> shared;
  const std::lock_guard<std::mutex> guard(lock);
  if (auto api = shared.lock()) return api;

  auto api = std::make_shared<MysqlApi>();
  api->library = LoadClientLibrary("libmysql.dll", "libmariadb.so.3", policy);
  const platform::DynamicLibrary& library = api->library;
  Resolve(library, api->init, "mysql_init");
  Resolve(library, api->options, "mysql_options");
  Resolve(library, api->real_connect, "mysql_real_connect");
  Resolve(library, api->close, "mysql_close");
  Resolve(library, api->error, "mysql_error");
  Resolve(library, api->error_number, "mysql_errno");
  Resolve(library, api->ping, "mysql_ping");
  Resolve(library, api->set_character_set, "mysql_set_character_set");
  Resolve(library, api->real_query, "mysql_real_query");
  Resolve(library, api->autocommit, "mysql_autocommit");
  Resolve(library, api->commit, "mysql_commit");
  Resolve(library, api->rollback, "mysql_rollback");
  Resolve(library, api->free_result, "mysql_free_result");
  Resolve(library, api->num_fields, "mysql_num_fields");
  Resolve(library, api->fetch_fields, "mysql_fetch_fields");
  Resolve(library, api->stmt_init, "mysql_stmt_init");
  Resolve(library, api->stmt_prepare, "mysql_stmt_prepare");
  Resolve(library, api->stmt_param_count, "mysql_stmt_param_count");
  Resolve(library, api->stmt_bind_param, "mysql_stmt_bind_param");
  Resolve(library, api->stmt_execute, "mysql_stmt_execute");
  Resolve(library, api->stmt_result_metadata, "mysql_stmt_result_metadata");
  Resolve(library, api->stmt_store_result, "mysql_stmt_store_result");
  Resolve(library, api->stmt_num_rows, "mysql_stmt_num_rows");
  Resolve(library, api->stmt_affected_rows, "mysql_stmt_affected_rows");
  Resolve(library, api->stmt_insert_id, "mysql_stmt_insert_id");
  Resolve(library, api->stmt_bind_result, "mysql_stmt_bind_result");
  Resolve(library, api->stmt_fetch, "mysql_stmt_fetch");
  Resolve(library, api->stmt_fetch_column, "mysql_stmt_fetch_column");
  Resolve(library, api->stmt_errno, "mysql_stmt_errno");
  Resolve(library, api->stmt_error, "mysql_stmt_error");
  Resolve(library, api->stmt_close, "mysql_stmt_close");
  Resolve(library, api->get_ssl_cipher, "mysql_get_ssl_cipher");
  // Resolved last: only a complete table releases the library's state when it goes.
  Resolve(library, api->server_end, "mysql_server_end");
  shared = api;
  return api;
}

}  // namespace rz::data
