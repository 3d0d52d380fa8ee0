#pragma once

#include <ibase.h>

#include <memory>
#include <string>

#include "data/client_library.h"
#include "platform/dynamic_library.h"

namespace rz::data {

// The functions of the Firebird client library ("fbclient.dll") that the local connection
// calls, resolved from the library loaded at run time. The declarations come from firebird-dev's
// ibase.h, which also gives the Windows calling convention (__stdcall) to the 32-bit build.
struct FirebirdApi {
  platform::DynamicLibrary library;
  decltype(&isc_attach_database) attach_database = nullptr;
  decltype(&isc_detach_database) detach_database = nullptr;
  decltype(&isc_start_multiple) start_multiple = nullptr;
  decltype(&isc_commit_transaction) commit_transaction = nullptr;
  decltype(&isc_rollback_transaction) rollback_transaction = nullptr;
  decltype(&isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
  decltype(&isc_dsql_prepare) dsql_prepare = nullptr;
  decltype(&isc_dsql_describe) dsql_describe = nullptr;
  decltype(&isc_dsql_describe_bind) dsql_describe_bind = nullptr;
  decltype(&isc_dsql_execute) dsql_execute = nullptr;
  decltype(&isc_dsql_execute2) dsql_execute2 = nullptr;
  decltype(&isc_dsql_fetch) dsql_fetch = nullptr;
  decltype(&isc_dsql_free_statement) dsql_free_statement = nullptr;
  decltype(&isc_dsql_sql_info) dsql_sql_info = nullptr;
  decltype(&isc_vax_integer) vax_integer = nullptr;
  decltype(&fb_interpret) interpret = nullptr;

  // The text of a failure status vector, its messages joined by "; ".
  std::string Message(const ISC_STATUS* status) const;
};

// Loads "fbclient.dll" beside the program, else the system's client (posix: libfbclient.so.2).
std::shared_ptr<const FirebirdApi> LoadFirebirdApi(const ClientLibraryPolicy& policy = {});

}  // namespace rz::data
