#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/deployment.h"
#include "core/secret.h"
#include "data/client_library.h"
#include "platform/os_error.h"

namespace rz {

namespace data {
struct MysqlApi;
}  // namespace data

// A failure that the server or the client library reported, with its error number.
class ReleaseDatabaseError : public platform::OsError {
 public:
  ReleaseDatabaseError(unsigned int number, const std::string& message)
      : OsError(message), number_(number) {}
  unsigned int Number() const { return number_; }

 private:
  unsigned int number_;
};

// Error numbers that callers act on.
// A deadlock, and on a Galera cluster a transaction that lost its certification to another
// node's: the server has rolled the transaction back, and it may be run again.
inline constexpr unsigned int kErrorDeadlock = 1213;
inline constexpr unsigned int kErrorUnknownColumn = 1054;
// A row whose primary or unique key another row already has.
inline constexpr unsigned int kErrorDuplicateKey = 1062;

// How the database lets the daily quota's registrations of one version go (release_schema.h).
enum class RegistrationForm : int;

// What the connection needs; the login timeout is the time allowed for reaching the server and
// logging in.
struct ReleaseConnectionSettings {
  std::string server;  // host, or host:port
  std::string database;
  std::string user;
  Secret password;
  std::chrono::seconds loginTimeout{30};
  // One read or write on the open connection; the client counts in whole seconds.
  std::chrono::milliseconds readTimeout{60000};
  std::chrono::milliseconds writeTimeout{60000};
  // The PEM file of the CA certificates the server's certificate must chain to (a Windows path,
  // as every path of the logic). Set, the session is TLS or none: a server without TLS, with a
  // certificate of another CA or for another name than the host dialled is refused before the
  // login. Empty, nothing is asked of the server's TLS. Only MariaDB's client (Connector/C) takes
  // these options; with another client a set CA is a failure.
  std::string caFile{};
};

// ReleaseDbServer, ReleaseDbName, ReleaseDbUser, ReleaseDbPassword and ReleaseDbCa, with the
// 30-second login timeout and the deployment's read and write time limits.
ReleaseConnectionSettings ReleaseSettingsFrom(const DeploymentSettings& deployment);

// The connection to the vendor's release database (webConn). It starts disconnected and is never
// closed on purpose; it never asks anyone for credentials. Every failure is an OsError with the
// client's own description (never the password), a ReleaseDatabaseError where the client gave
// an error number. Used by one thread at a time.
//
// A session that was lost since its last use (the server ended it, the network dropped it) is
// opened again by the next use, which is the automatic reconnection every user relies on; the
// statements find that out themselves, without a round trip of their own. While the session
// holds something that ends with it (an open transaction, a named lock: Hold), a lost session is
// a failure of the use that finds it instead: a new session would go on without what was held.
class ReleaseConnection {
 public:
  explicit ReleaseConnection(ReleaseConnectionSettings settings);
  ~ReleaseConnection();
  ReleaseConnection(const ReleaseConnection&) = delete;
  ReleaseConnection& operator=(const ReleaseConnection&) = delete;

  // Makes sure the connection is open: nothing happens when it is open and alive (the server
  // answers a ping); a lost one is opened again, unless the session holds something.
  void Connect();
  bool Connected() const;

  // Autocommit of the open session and of every session opened later; on unless said otherwise,
  // whatever the server's default.
  void SetAutocommit(bool on);
  // With autocommit off, reads open a transaction, and later reads would see its snapshot of the
  // database instead of the database; this ends it (nothing was written). With autocommit on no
  // such transaction exists and nothing is sent.
  void FinishReads() noexcept;

  // One explicit transaction, which holds the session until Commit or Rollback. Commit on the
  // open session only: a lost session has nothing left to commit, and that is a failure.
  // ReleaseTransaction starts and ends one around a scope.
  void StartTransaction();
  void Commit();
  // Never fails: a rollback that the server does not take ends the session, and the server
  // rolls back what a session leaves open when it ends.
  void Rollback() noexcept;

  // What the client library beside the program must pass before the first connection loads it.
  void SetClientLibraryPolicy(data::ClientLibraryPolicy policy) {
    libraryPolicy_ = std::move(policy);
  }

  // Counts something the session holds besides a transaction (a named lock taken with a
  // statement); Release undoes one Hold.
  void Hold() { ++holds_; }
  void Release() { --holds_; }
  bool Held() const { return holds_ > 0 || inTransaction_; }

  // What the database offers the daily quota, once it has been asked (RegistrationFormOf): the
  // schema does not change under a running program, whichever node or session answers.
  std::optional<RegistrationForm>& KnownRegistrationForm() { return registrationForm_; }

  // The open session, opened when there is none (a failure while the session is held); known
  // only inside the implementation.
  struct Session;
  Session& Open();
  // Forgets a session found lost, or fails when the session was held: the error's own number and
  // description, the client's words on what happened.
  [[noreturn]] void Fail(unsigned int number, const std::string& message);
  // Ends the open session, if any, without a word to the server.
  void Disconnect() noexcept;
  // Whether an error number says that the session is gone.
  static bool IsSessionLost(unsigned int number);

 private:
  void OpenSession();
  // The failure of a session that ReleaseDbCa asks to be TLS, with the reason.
  std::string TlsRefusal(const std::string& why) const;

  ReleaseConnectionSettings settings_;
  data::ClientLibraryPolicy libraryPolicy_;
  std::shared_ptr<const data::MysqlApi> api_;
  std::unique_ptr<Session> session_;
  bool autocommit_ = true;
  bool inTransaction_ = false;
  int holds_ = 0;
  std::optional<RegistrationForm> registrationForm_;
};

// One explicit transaction around a scope: started by the constructor, rolled back when the scope
// ends without Commit.
class ReleaseTransaction {
 public:
  explicit ReleaseTransaction(ReleaseConnection& connection) : connection_(connection) {
    connection_.StartTransaction();
  }
  ~ReleaseTransaction() {
    if (open_) connection_.Rollback();
  }
  ReleaseTransaction(const ReleaseTransaction&) = delete;
  ReleaseTransaction& operator=(const ReleaseTransaction&) = delete;

  void Commit() {
    open_ = false;
    connection_.Commit();
  }

 private:
  ReleaseConnection& connection_;
  bool open_ = true;
};

}  // namespace rz
