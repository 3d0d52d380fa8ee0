#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/release_query.h"
#include "platform/local_time.h"

namespace rz {

// How a visit that had something to do with a version ended, as the till reports it to the
// vendor (table resultados_caixas). The codes are what the table holds.
enum class VisitOutcome {
  kNone,           // nothing to report
  kUpdated,        // "atualizada": the prepared version is installed
  kCurrent,        // "atual": the till already has the newest version
  kWaiting,        // "aguardando": the prepared version is not the newest one
  kHeldByQuota,    // "cota": the day's quota is full
  kCancelled,      // "cancelada": the version was called off (or halted) on the server
  kScheduled,      // "agendada": the release moment lies ahead
  kPinned,         // "fixada": the shop is pinned below the version
  kNotChecked,     // "sem_verificacao": the gate could not read or write the database
  kAdmitted,       // the gate let the version in; replaced by how the update ended
  kReverted,       // "revertida": a step of the update failed and the files were put back
  kFailed,         // "falhou": the update did not start or did not end
  kRecovered,      // "recuperada": an update cut short at an earlier visit was taken back or done
  kInstalled,      // "instalada"
  kInstallFailed,  // "instalacao_falhou"
};

// The table's code; empty for kNone and kAdmitted, which are never written.
std::string OutcomeCode(VisitOutcome outcome);
std::optional<VisitOutcome> OutcomeOfCode(std::string_view code);
// Whether the outcome counts against a version (its share trips the automatic halt).
bool IsFailureOutcome(VisitOutcome outcome);

// One visit's report. Versions are the settings' numbers: before the visit, after it, and the
// one the visit tried to take (the prepared one; 0 when none).
struct OutcomeReport {
  std::string machine;  // the fingerprint; empty when it could not be read
  std::string cnpj;     // digits; empty when the till does not know it
  std::int32_t program = 0;
  std::string channel;
  double versionBefore = 0;
  double versionAfter = 0;
  double versionTried = 0;
  VisitOutcome outcome = VisitOutcome::kNone;
  std::string step;    // the step that failed, for a revert or a failure
  std::string reason;  // the log line that says why
  std::int64_t durationMs = 0;
  std::string launcherVersion;
  platform::LocalTime endedAt;  // the till's clock when the visit ended
};

inline constexpr const char* kOutcomeTable = "resultados_caixas";

// Adds the report's row. Its moment is the server's clock less the report's age (the till's
// clock now against endedAt), so that a report kept for a later visit keeps its moment whatever
// the till's clock is set to. Needs INSERT on the table and nothing else. The caller commits
// when the connection does not.
void InsertOutcomeReport(ReleaseQuery& query, const OutcomeReport& report,
                         const platform::LocalTime& now);

// A report as one line of the till's queue of reports not yet delivered (tab-separated, no line
// break), and back: nothing for a line that is not one.
std::string OutcomeQueueLine(const OutcomeReport& report);
std::optional<OutcomeReport> ParseOutcomeQueueLine(std::string_view line);

// Seconds from one moment of a clock to a later one; negative when it is earlier.
std::int64_t SecondsBetween(const platform::LocalTime& from, const platform::LocalTime& to);

}  // namespace rz
