#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
  // The desk's own columns (004): a cancellation that is a halt and why, and the failure
  // threshold that halts the version by itself: a share of reverted or failed reports (0 to 1)
  // once at least minimumReports reports since reportsSince are in.
  bool halted = false;
  std::string haltReason;
  std::optional<double> failureThreshold;
  std::int32_t minimumReports = 0;
  DateTime reportsSince;
};

// How the gate treats a version, for the desk to say so.
enum class VersionState { kScheduled, kActive, kSuperseded, kHalted, kCancelled };

// newest: whether the row is its program's newest (the only one the gate reads); now: the
// moment the release moment is compared with.
VersionState StateOf(const VersionRow& row, bool newest, const DateTime& now);
// "agendada", "ativa", "substituída", "suspensa", "cancelada".
std::string StateText(VersionState state);
// The quota as the gate reads it: "sem limite" (0), "N por dia", "ninguém (cota negativa)".
std::string QuotaText(std::int32_t quota);

// One change the desk made, as the audit table holds it.
struct AuditRow {
  DateTime at;
  std::string user;
  std::string origin;
  std::string action;
  std::optional<std::int32_t> program;
  std::optional<double> version;
  std::string cnpj;
  std::string detail;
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

  // Steering a version under way (rollout_steering.cpp), each with its audit row. Refused
  // (ChangeRefused) for a version that does not exist or a change that changes nothing.
  // A halt is a cancellation for the gate ("Atualização foi cancelada pelo servidor"), marked as
  // a halt with its reason; resume undoes a halt or a cancellation, and the failure threshold
  // counts the reports from then on.
  void Halt(std::int32_t program, double version, const std::string& reason, const Actor& who);
  void Resume(std::int32_t program, double version, const Actor& who);
  void SetQuota(std::int32_t program, double version, std::int32_t quota, const Actor& who);
  // The zero date-time: at once.
  void SetReleaseMoment(std::int32_t program, double version, const DateTime& moment,
                        const Actor& who);
  // Without a share: no threshold.
  void SetFailureThreshold(std::int32_t program, double version, std::optional<double> share,
                           std::int32_t minimumReports, const Actor& who);
  // Removes the row of a version that no till has registered or reported against; refused
  // otherwise. The release server's files are the caller's (Withdraw of withdrawal.h).
  void RemoveVersion(std::int32_t program, double version, const Actor& who);
  // Whether a till has registered or reported against a version.
  bool Touched(std::int32_t program, double version);
  // The newest version of a program code; nothing when it has none.
  std::optional<double> Newest(std::int32_t program);
  // The publication whose content the server's folder holds last, whatever its program: the
  // newest one not withdrawn since (the audit's rows); nothing when none is recorded.
  std::optional<std::pair<std::int32_t, double>> LastStandingPublication();
  // The audit rows, newest first.
  std::vector<AuditRow> AuditRows(int limit);
  // The database server's clock.
  DateTime Now();

  // The automatic halt: every version that is not halted or cancelled, carries a threshold and
  // whose reports since reportsSince cross it is halted, with an audit row that names the rule
  // and the figures. Returns one line per version halted.
  std::vector<std::string> HaltFailingVersions(const Actor& who);

  // The query, for the desk's other readers of the release tables (the fleet's figures); never
  // for a change, which goes through the methods above with its audit row.
  ReleaseQuery& ReadQuery() { return query_; }

 private:
  // Rolled back when the change throws; a session that is gone took its transaction with it.
  template <class Change>
  void InTransaction(const Change& change) {
    ReleaseTransaction transaction(connection_);
    change();
    transaction.Commit();
  }
  // The version's row, locked for the change; refused when there is none.
  VersionRow LockVersion(std::int32_t program, double version);
  // The gate's cancellation, marked as a halt with its reason (inside the change's transaction).
  void MarkHalted(std::int32_t program, double version, const std::string& reason);
  void Audit(const Actor& who, const std::string& action, std::optional<std::int32_t> program,
             std::optional<double> version, const std::string& cnpj, const std::string& detail);

  ReleaseConnection connection_;
  ReleaseQuery query_;
};

// The digits of a CNPJ typed with or without its punctuation; refused unless there are 14 and
// the last two are its check digits.
std::string CnpjDigits(const std::string& text);

// A version row of a result with the columns that Versions() selects.
VersionRow ReadVersionRow(const ReleaseQuery& query);

// The version text as the desk writes it ("2.5").
std::string VersionText(double version);

}  // namespace rz::desk
