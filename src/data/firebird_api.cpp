/*
 * Loads the Firebird client library at run time and fills a table of its functions, through which
 * a connection reaches the server. The table is handed out shared and read-only, and it owns the
 * library, so its pointers stay valid for as long as someone holds the table. Message uses one of
 * those same functions to turn the status vector of a failed call into text.
 */
#include "data/firebird_api.h"

#include "data/client_library.h"

namespace rz::data {

std::string FirebirdApi::Message(const ISC_STATUS* status) const {
  std::string message;
  const ISC_STATUS* cursor = status;
  char buffer[1024];
  // Each call writes one message and moves the cursor past it; 0 means the vector holds no more.
  // Messages "a" and "b" come out as "a; b".
  while (interpret(buffer, sizeof buffer, &cursor) > 0) {
    if (!message.empty()) message += "; ";
    message += buffer;
  }
  return message.empty() ? std::string("Firebird error") : message;
}

std::shared_ptr<const FirebirdApi> LoadFirebirdApi(const ClientLibraryPolicy& policy) {
  auto api = std::make_shared<FirebirdApi>();
  api->library = LoadClientLibrary("fbclient.dll", "libfbclient.so.2", policy);
  const platform::DynamicLibrary& library = api->library;
  Resolve(library, api->attach_database, "isc_attach_database");
  Resolve(library, api->detach_database, "isc_detach_database");
  Resolve(library, api->start_multiple, "isc_start_multiple");
  Resolve(library, api->commit_transaction, "isc_commit_transaction");
  Resolve(library, api->rollback_transaction, "isc_rollback_transaction");
  Resolve(library, api->dsql_allocate_statement, "isc_dsql_allocate_statement");
  Resolve(library, api->dsql_prepare, "isc_dsql_prepare");
  Resolve(library, api->dsql_describe, "isc_dsql_describe");
  Resolve(library, api->dsql_describe_bind, "isc_dsql_describe_bind");
  Resolve(library, api->dsql_execute, "isc_dsql_execute");
  Resolve(library, api->dsql_execute2, "isc_dsql_execute2");
  Resolve(library, api->dsql_fetch, "isc_dsql_fetch");
  Resolve(library, api->dsql_free_statement, "isc_dsql_free_statement");
  Resolve(library, api->dsql_sql_info, "isc_dsql_sql_info");
  Resolve(library, api->vax_integer, "isc_vax_integer");
  Resolve(library, api->interpret, "fb_interpret");
  return api;
}

}  // namespace rz::data
