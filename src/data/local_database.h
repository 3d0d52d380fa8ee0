#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/deployment.h"
#include "core/secret.h"
#include "data/client_library.h"
#include "platform/os_error.h"

namespace rz {

namespace data {
struct FirebirdApi;
}

// Where the local connection attaches. No host: a local attachment through the client library
// without a network protocol (the embedded engine where the client has one). With a host: a TCP
// attachment to the Firebird server there ("host" or "host/port", used exactly as given), the
// database being a path on that machine. The database is a Windows path; on posix it goes
// through the drive mapping.
struct LocalProfile {
  std::string host;
  std::string database;
  std::string user;
  Secret password;
};

inline const std::string kServerDatabasePath = "C:\\Dezodivurov\\Server\\BD\\BASE.FDB";
inline const std::string kPdvDatabasePath = "C:\\Dezodivurov\\PDV\\BD\\DATPDV.FDB";

// The four profiles in use; user and password are the deployment's LocalDbUser and
// LocalDbPassword.
LocalProfile InitialProfile(const DeploymentSettings& settings);
LocalProfile ServerTestProfile(const std::string& typedHost, const DeploymentSettings& settings);
LocalProfile PdvPointingProfile(const DeploymentSettings& settings);
// "localhost", with the deployment's LocalDbPort when it has one.
std::string LocalServerHost(const DeploymentSettings& settings);
LocalProfile ServerConfigurationProfile(const DeploymentSettings& settings);

// Statements on the local databases.
inline constexpr const char* kSelectCompanyCnpj = "select cnpj from c000004";
inline constexpr const char* kInsertPaymentMethod =
    "INSERT INTO C000014 (CODIGO, FORMAPGTO, TIPO) VALUES (:CODIGO, :DESC, 10)";
inline constexpr const char* kUpdatePdvServerHost = "UPDATE PARAMETROS SET BANCO_HOST = :host";
inline constexpr const char* kUpdateCompanyRecord =
    "UPDATE C000004 SET filial = :filial, cnpj = :cnpj, fantasia = :fantasia, \r\n"
    "telefone = :telefone, bairro = :bairro, endereco = :endereco, \r\n"
    "endereco_numero = :numero, numero = :numero, complemento = :complemento, \r\n"
    "uf = :uf, cep = :cep, cidade = :cidade";

// A failure after which the attachment is gone (the server stopped, the network dropped, the
// attachment was removed on the server): the work of its running transaction is gone with it.
class LocalConnectionLost : public platform::OsError {
 public:
  using OsError::OsError;
};

// What a select gives: the names of its columns and its first row, if it has one. A NULL
// value is nothing; every value is text.
struct LocalResult {
  std::vector<std::string> columns;
  std::optional<std::vector<std::optional<std::string>>> firstRow;
};

// The connection to the shop's Firebird databases (fbconn). One profile at a time; closed or
// open. Every failure is an OsError with the database's own message (never the password).
// Used by one thread at a time.
class LocalConnection {
 public:
  LocalConnection();
  explicit LocalConnection(LocalProfile profile);
  ~LocalConnection();
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  // Sets the profile; an open connection is closed first.
  void SetProfile(LocalProfile profile);
  const LocalProfile& Profile() const { return profile_; }

  // Close, set, open.
  void SwitchProfile(LocalProfile profile);

  // Opens with the profile in force; nothing happens when it is open.
  void Open();
  bool Connected() const;
  // Uncommitted work is rolled back. Never throws.
  void Close() noexcept;

  // Commits the running transaction; opens the connection first when it is closed.
  void Commit();
  // Undoes the running transaction, if any. Never throws.
  void Rollback() noexcept;

  // Runs a statement whose named parameters are bound by name, every value as text; opens the
  // connection first when it is closed. A select gives its columns and first row. The work
  // stays in the running transaction until Commit.
  using Parameters = std::vector<std::pair<std::string, std::string>>;
  LocalResult Execute(const std::string& sql, const Parameters& parameters = {});

  // Runs one statement of a script as it stands, without parameters.
  void ExecuteScriptStatement(const std::string& sql);

  // What the client library beside the program must pass before the first open loads it.
  void SetClientLibraryPolicy(data::ClientLibraryPolicy policy) {
    libraryPolicy_ = std::move(policy);
  }

  // The attached database and its transaction; known only inside the implementation.
  struct Attachment;

 private:
  Attachment& Attached();

  LocalProfile profile_;
  data::ClientLibraryPolicy libraryPolicy_;
  std::shared_ptr<const data::FirebirdApi> api_;
  std::unique_ptr<Attachment> attachment_;
};

// Window creation: sets the initial profile and opens it. The open fails wherever the server
// database or the client library is missing (every first start, every point-of-sale machine);
// that must not stop the start, and every user opens the connection again when it needs it, so
// the failure is swallowed without a log line that would only alarm.
void OpenInitialProfile(LocalConnection& fbconn, const DeploymentSettings& settings) noexcept;

// A statement on the local connection with its parameters, as a query object of a Part holds
// it: set the text, bind by name, then open (select, first row) or run (write).
class LocalQuery {
 public:
  explicit LocalQuery(LocalConnection& connection) : connection_(connection) {}

  void SetSql(std::string sql);
  // Binds a value as text; a name already bound gets the new value.
  void SetParam(const std::string& name, std::string value);
  void Open();
  void ExecSql();

  bool IsEmpty() const { return !result_.firstRow.has_value(); }
  // The first row's value as text: NULL, and every column of an empty result, is "".
  std::string FieldAsString(size_t index) const;
  std::string FieldAsString(const std::string& name) const;

 private:
  LocalConnection& connection_;
  std::string sql_;
  LocalConnection::Parameters parameters_;
  LocalResult result_;
};

}  // namespace rz
