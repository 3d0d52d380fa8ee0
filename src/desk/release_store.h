#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/release_database.h"

namespace rz::desk {

// A version row of a program code (table versoes), as the gate reads it.
struct VersionRow {
  std::int32_t program = 0;
  double version = 0;
  bool cancelled = false;
  DateTime releaseAt;           // the zero date-time: released at once
  std::int32_t dailyQuota = 0;  // 0: no daily limit
};

// Machines registered for a version on one day (table versoes_clientes, by the day of "data").
struct DayCount {
  DateTime day;
  int registrations = 0;
};

struct Registration {
  std::string machine;  // pc_id, the machine's fingerprint
  double version = 0;
  DateTime at;
};

// A store-module shop's pinned version (table ruvelina_lojas).
struct StorePin {
  std::string cnpj;
  double version = 0;
};

// Who makes a change, for the audit table: the user (the account of a command line, the login of
// the page) and where from ("linha de comando", the page's client address).
struct Actor {
  std::string user;
  std::string origin;
};

// A change the release tables cannot take as asked (a version that is not the newest, a version
// or a shop that does not exist); what() says why, for the vendor.
class ChangeRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The vendor's side of the release tables: what the gate reads, and the changes the desk makes
// to them, each in one transaction with its row in the audit table (auditoria_publicacao), so
// that a change without its audit row never happens. Statements bind every value. Failures of
// the database are OsError with its description.
class ReleaseStore {
 public:
  explicit ReleaseStore(ReleaseConnectionSettings settings);

  // Every version row, by program code and newest first; or one program code's.
  std::vector<VersionRow> Versions(std::optional<std::int32_t> program = std::nullopt);
  std::vector<DayCount> RegistrationsPerDay(std::int32_t program, double version);
  // The latest registrations of a program code, newest first.
  std::vector<Registration> Registrations(std::int32_t program, int limit);
  std::vector<StorePin> Pins();
  // The database server's date, the day the gate's quota counts.
  DateTime Today();

  // Refused unless version is above every version of its program code (the gate takes the
  // highest one; a lower or equal one would never or only by chance be the current release).
  void CheckPublishable(std::int32_t program, double version);
  // Adds the row of a new version (checked again inside the transaction).
  void AddVersion(const VersionRow& row, const Actor& who, const std::string& detail);
  // Whether the row of a version exists: after a failed commit, whether it went through.
  bool HasVersion(std::int32_t program, double version);
  void Cancel(std::int32_t program, double version, const Actor& who);
  // Pins a shop (CNPJ of 14 digits) at a version of the store module (program 2) that the table
  // has; a shop without a row gets one.
  void Pin(const std::string& cnpj, double version, const Actor& who);
  void Unpin(const std::string& cnpj, const Actor& who);
  // A login to the page, let in or refused, as an audit row of its own ("entrada",
  // "entrada recusada"); attempts turned away by the pause of wrong passwords are not written,
  // so that a run of them cannot fill the table.
  void NoteLogin(const Actor& who, bool loggedIn);

 private:
  template <class Change>
  void InTransaction(const Change& change);
  void Audit(const Actor& who, const std::string& action, std::optional<std::int32_t> program,
             std::optional<double> version, const std::string& cnpj, const std::string& detail);

  ReleaseConnection connection_;
  ReleaseQuery query_;
};

// The digits of a CNPJ typed with or without its punctuation; refused unless there are 14 and
// the last two are its check digits.
std::string CnpjDigits(const std::string& text);

}  // namespace rz::desk
