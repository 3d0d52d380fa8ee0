#include "data/release_connection.h"

#include <algorithm>
#include <optional>

#include "data/mysql_api.h"
#include "data/release_session.h"
#include "platform/files.h"
#include "platform/os_error.h"

namespace rz {
namespace {

using platform::OsError;

// The read and write options have the same numbers in MySQL's and MariaDB's clients (unlike the
// options after them), so the values of these headers fit either library.
static_assert(MYSQL_OPT_READ_TIMEOUT == 11 && MYSQL_OPT_WRITE_TIMEOUT == 12);

// The authentication methods the release connection takes: challenges answered with a digest
// or a signature, the password never on the wire.
constexpr const char* kPasswordKeepingMethods = "mysql_native_password,client_ed25519";

// The client's error for a TLS handshake that failed or a server without TLS where TLS is
// required (CR_SSL_CONNECTION_ERROR, the same number in both client families).
constexpr unsigned int kErrorTls = 2026;

constexpr const char* kLostWhileHeld =
    "The session with the release database was lost while it held a transaction or a lock: ";

// The clients count these limits in whole seconds; at least one, since 0 means none.
unsigned int WholeSeconds(std::chrono::milliseconds limit) {
  const auto seconds = (limit.count() + 999) / 1000;
  return static_cast<unsigned int>(std::clamp<long long>(seconds, 1, 24 * 3600));
}

}  // namespace

ReleaseConnectionSettings ReleaseSettingsFrom(const DeploymentSettings& deployment) {
  ReleaseConnectionSettings settings;
  settings.server = deployment.releaseDbServer;
  settings.database = deployment.releaseDbName;
  settings.user = deployment.releaseDbUser;
  settings.password = deployment.releaseDbPassword;
  settings.readTimeout = deployment.releaseDbReadTimeout;
  settings.writeTimeout = deployment.releaseDbWriteTimeout;
  settings.caFile = deployment.releaseDbCa;
  return settings;
}

ReleaseConnection::ReleaseConnection(ReleaseConnectionSettings settings)
    : settings_(std::move(settings)) {}

ReleaseConnection::~ReleaseConnection() = default;

bool ReleaseConnection::Connected() const { return session_ != nullptr; }

bool ReleaseConnection::IsSessionLost(unsigned int number) {
  switch (number) {
    case 2006:  // the server has gone away
    case 2013:  // lost connection during a statement
    case 2055:  // lost connection, with the system's reason
    case 1927:  // the server killed the connection
    case 4031:  // the server ended an idle session
      return true;
    default:
      return false;
  }
}

void ReleaseConnection::Fail(unsigned int number, const std::string& message) {
  if (IsSessionLost(number)) {
    session_.reset();
    if (Held()) throw ReleaseDatabaseError(number, kLostWhileHeld + message);
  }
  throw ReleaseDatabaseError(number, message);
}

void ReleaseConnection::Connect() {
  if (session_) {
    // A session that the server or the network ended answers the ping with an error.
    if (session_->api->ping(session_->mysql) == 0) return;
    Fail(session_->api->error_number(session_->mysql), session_->api->error(session_->mysql));
  }
  Open();
}

ReleaseConnection::Session& ReleaseConnection::Open() {
  if (!session_) {
    if (Held()) {
      throw OsError(
          "The session with the release database was lost while it held a transaction or a "
          "lock.");
    }
    OpenSession();
  }
  return *session_;
}

std::string ReleaseConnection::TlsRefusal(const std::string& why) const {
  return "Conexão segura (TLS) com o banco de dados de versões recusada (servidor " +
         settings_.server + ", CA de ReleaseDbCa " + settings_.caFile + "): " + why;
}

void ReleaseConnection::OpenSession() {
  const std::optional<ServerAddress> address = ParseServerAddress(settings_.server);
  if (!address) {
    throw OsError("The release database server \"" + settings_.server +
                  "\" is not a host or host:port.");
  }
  // The library is loaded by the first connection, not at start: at a first start it is fetched
  // later.
  if (!api_) api_ = data::LoadMysqlApi(libraryPolicy_);
  MYSQL* handle = api_->init(nullptr);
  if (handle == nullptr) throw OsError("Out of memory for a connection");
  auto session = std::make_unique<Session>(api_, handle);
  // An option that the client refuses is a connection without the limit or the protection that it
  // stands for: nothing is sent to the server then.
  const auto set = [this, handle](mysql_option option, const void* value, const char* name) {
    if (api_->options(handle, option, value) != 0) {
      throw OsError(std::string("O cliente do banco de dados de versões (") + api_->library.Name() +
                    ") recusou a opção " + name + "; a conexão não foi aberta.");
    }
  };
  // The timeout bounds the TCP connection and the server's greeting alike.
  const unsigned int timeout = static_cast<unsigned int>(settings_.loginTimeout.count());
  set(MYSQL_OPT_CONNECT_TIMEOUT, &timeout, "MYSQL_OPT_CONNECT_TIMEOUT");
  // Every read and write of the session afterwards, pings included, is bounded as well: a server
  // or a network that stops answering a half-open connection would otherwise hold the visit.
  const unsigned int readTimeout = WholeSeconds(settings_.readTimeout);
  const unsigned int writeTimeout = WholeSeconds(settings_.writeTimeout);
  set(MYSQL_OPT_READ_TIMEOUT, &readTimeout, "MYSQL_OPT_READ_TIMEOUT");
  set(MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout, "MYSQL_OPT_WRITE_TIMEOUT");
  // Only the methods that never hand the password over: a server that is not the vendor's (a
  // spoofed name, a redirected connection) may ask for the clear-text method, or PAM's dialog,
  // and MariaDB's client would send the password as it is. The methods that send it encrypted
  // with a key that the server itself hands over are no better against such a server. MySQL's
  // own client knows no such option and sends no clear text unless told to, so its refusal is
  // no failure here; it does tell the two clients apart.
  const bool mariadbClient =
      api_->options(handle, MARIADB_OPT_RESTRICTED_AUTH, kPasswordKeepingMethods) == 0;
  // With a CA, TLS or nothing: the server's certificate must chain to the CA and name the host
  // dialled, and a server without TLS is refused before the login, so that a stand-in on the
  // server's address never sees the account. MySQL's client numbers these options otherwise.
  const bool tls = !settings_.caFile.empty();
  const std::string caFile = tls ? platform::NativePath(settings_.caFile) : std::string();
  const my_bool on = 1;
  if (tls) {
    if (!mariadbClient) {
      throw OsError(TlsRefusal("o cliente " + api_->library.Name() +
                               " não é o MariaDB Connector/C (recusou " +
                               "MARIADB_OPT_RESTRICTED_AUTH), o único cujas opções de TLS o "
                               "launcher conhece"));
    }
    set(MYSQL_OPT_SSL_CA, caFile.c_str(), "MYSQL_OPT_SSL_CA");
    set(MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on, "MYSQL_OPT_SSL_VERIFY_SERVER_CERT");
    set(MYSQL_OPT_SSL_ENFORCE, &on, "MYSQL_OPT_SSL_ENFORCE");
  }
  if (api_->real_connect(handle, address->host.c_str(), settings_.user.c_str(),
                         settings_.password.Reveal().c_str(), settings_.database.c_str(),
                         static_cast<unsigned int>(address->port), nullptr, 0) == nullptr) {
    const unsigned int number = api_->error_number(handle);
    if (tls && number == kErrorTls) {
      throw ReleaseDatabaseError(number, TlsRefusal(api_->error(handle)));
    }
    session->Raise();
  }
  // A session without TLS has no cipher. The client refuses a server without TLS itself when it
  // is to check the certificate; a client that went on in clear all the same ends here, before
  // any statement of the launcher.
  if (tls && api_->get_ssl_cipher(handle) == nullptr) {
    throw OsError(TlsRefusal("a sessão aberta não é cifrada"));
  }
  // Text in and out as UTF-8, the launcher's own; servers older than utf8mb4 know "utf8".
  if (api_->set_character_set(handle, "utf8mb4") != 0 &&
      api_->set_character_set(handle, "utf8") != 0) {
    session->Raise();
  }
  if (api_->autocommit(handle, autocommit_) != 0) session->Raise();
  session_ = std::move(session);
}

void ReleaseConnection::SetAutocommit(bool on) {
  autocommit_ = on;
  if (session_ && session_->api->autocommit(session_->mysql, on) != 0) {
    Fail(session_->api->error_number(session_->mysql), session_->api->error(session_->mysql));
  }
}

void ReleaseConnection::StartTransaction() {
  static constexpr char kStart[] = "START TRANSACTION";
  // The server would commit the open transaction first.
  if (inTransaction_) throw OsError("A transaction on the release database is already open.");
  // Nothing of the transaction has run yet: a session lost since its last use is opened again,
  // unless it holds something else.
  for (bool retried = false;; retried = true) {
    Session& session = Open();
    if (session.api->real_query(session.mysql, kStart, sizeof kStart - 1) == 0) break;
    const unsigned int number = session.api->error_number(session.mysql);
    if (retried || Held() || !IsSessionLost(number)) {
      Fail(number, session.api->error(session.mysql));
    }
    session_.reset();
  }
  inTransaction_ = true;
}

void ReleaseConnection::Commit() {
  const bool explicitTransaction = inTransaction_;
  if (!session_) {
    inTransaction_ = false;
    throw OsError(
        "Nothing to commit: the session with the release database was lost before the commit.");
  }
  if (session_->api->commit(session_->mysql) == 0) {
    inTransaction_ = false;
    return;
  }
  const unsigned int number = session_->api->error_number(session_->mysql);
  const std::string message = session_->api->error(session_->mysql);
  // A commit that finds the session lost lost the transaction with it.
  const bool held = Held();
  if (explicitTransaction) {
    // Whatever the server left of the transaction goes; the failure is the commit's.
    Rollback();
  }
  if (held && IsSessionLost(number)) {
    session_.reset();
    throw ReleaseDatabaseError(number, kLostWhileHeld + message);
  }
  Fail(number, message);
}

void ReleaseConnection::Disconnect() noexcept { session_.reset(); }

void ReleaseConnection::FinishReads() noexcept {
  if (!autocommit_ && !Held()) Rollback();
}

void ReleaseConnection::Rollback() noexcept {
  inTransaction_ = false;
  if (session_ && session_->api->rollback(session_->mysql) != 0) session_.reset();
}

}  // namespace rz
