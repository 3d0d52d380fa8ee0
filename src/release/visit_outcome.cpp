#include "release/visit_outcome.h"

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include "core/digits.h"
#include "core/layout.h"
#include "core/settings_file.h"
#include "data/local_database.h"
#include "data/outcome_reports.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "release/machine_fingerprint.h"
#include "release/release_gate.h"
#include "system/link_guard.h"

#ifndef RZ_LAUNCHER_VERSION
#define RZ_LAUNCHER_VERSION "0"
#endif

namespace rz {

const std::string kOutcomeQueuePath = kInstallRoot + "ResultadosPendentes.txt";

namespace {

std::string FingerprintOrNothing() {
  try {
    TURizuvivaGUID guid;
    return guid.RETORNARGUID();
  } catch (const std::exception&) {
    return {};
  }
}

// The shop's CNPJ where this machine holds the shop's database (the types with the server, the
// store module); a point of sale would have to reach the shop's server for it.
std::string CnpjOrNothing(Launcher& launcher) {
  const int type = launcher.state.installType;
  if (!launcher.state.storeModule && type != 0 && type != 4 && type != 5) return {};
  try {
    LocalQuery local(launcher.fbconn);
    local.SetSql(kSelectCompanyCnpj);
    local.Open();
    const std::string digits = SomenteDigitos(local.FieldAsString(0));
    return digits.size() <= 14 ? digits : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

OutcomeReport ThisVisit(Launcher& launcher) {
  const VisitReport& visit = launcher.report;
  const ProcessState& state = launcher.state;
  OutcomeReport report;
  report.machine = FingerprintOrNothing();
  report.cnpj = CnpjOrNothing(launcher);
  report.program = CodigoPrograma(state.releaseChannel, state.storeModule);
  report.channel = state.releaseChannel;
  report.versionBefore = visit.versionsKnown ? visit.versionBefore : state.versaoGeral;
  report.versionTried = visit.versionsKnown ? visit.versionTried : state.versaoGeralUp;
  // The installed version as the settings file says it now: the commit writes it there.
  report.versionAfter = state.versaoGeral;
  try {
    if (platform::FileExists(kSettingsFilePath)) {
      report.versionAfter = SettingsFile(kSettingsFilePath, launcher.formats)
                                .ReadFloat(kConfigSection, kKeyVersaoGeral, state.versaoGeral);
    }
  } catch (const std::exception&) {
  }
  report.outcome = visit.outcome;
  report.step = visit.step;
  report.reason = visit.reason;
  report.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - visit.started)
                          .count();
  report.launcherVersion = RZ_LAUNCHER_VERSION;
  report.endedAt = platform::LocalTimeNow();
  return report;
}

constexpr size_t kOutcomeQueueMaxBytes = 256 << 10;

// The queue as it lies on the disk; lines that are not reports are dropped.
std::vector<OutcomeReport> ReadQueue(Launcher& launcher) {
  std::vector<OutcomeReport> queued;
  if (!platform::FileExists(kOutcomeQueuePath) || PassaPorLigacao(launcher, kOutcomeQueuePath)) {
    return queued;
  }
  // UTF-8, as the launcher writes it: the file is its own and no editor's. Its reports fill a few
  // dozen kilobytes at most; whatever lies beyond that is not read (a line cut there is dropped).
  const std::string bytes = platform::ReadFileHead(kOutcomeQueuePath, kOutcomeQueueMaxBytes);
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string_view line(bytes.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto report = ParseOutcomeQueueLine(line)) queued.push_back(std::move(*report));
    start = end + 1;
  }
  return queued;
}

void WriteQueue(Launcher& launcher, const std::vector<OutcomeReport>& reports) {
  if (reports.empty()) {
    if (platform::FileExists(kOutcomeQueuePath) && !PassaPorLigacao(launcher, kOutcomeQueuePath)) {
      platform::RemoveFile(kOutcomeQueuePath);
    }
    return;
  }
  // Nowhere to keep them on a machine whose installation is gone.
  if (!platform::DirectoryExists(kInstallRoot)) return;
  RecusarLigacoes(launcher, kOutcomeQueuePath);
  const size_t first = reports.size() > kOutcomeQueueRoom ? reports.size() - kOutcomeQueueRoom : 0;
  std::string bytes;
  for (size_t i = first; i < reports.size(); ++i) bytes += OutcomeQueueLine(reports[i]) + "\r\n";
  platform::WriteFileDurably(kOutcomeQueuePath, bytes);
}

}  // namespace

namespace {

// How long the delivery of reports may take in all, once the first statement has been sent.
constexpr std::chrono::seconds kDeliveryBudget{3};
// MariaDB's client library numbers its own errors (connection lost, time limits) from 2000.
constexpr unsigned int kFirstClientError = 2000;

void Deliver(Launcher& launcher, bool tryDatabase) noexcept {
  try {
    std::vector<OutcomeReport> pending = ReadQueue(launcher);
    const VisitOutcome outcome = launcher.report.outcome;
    if (!launcher.report.taken && outcome != VisitOutcome::kNone &&
        outcome != VisitOutcome::kAdmitted) {
      pending.push_back(ThisVisit(launcher));
      launcher.report.taken = true;
    }
    if (pending.empty()) return;
    size_t delivered = 0;
    if (tryDatabase && !launcher.state.offline) {
      try {
        ReleaseQuery query(launcher.reportConn);
        const platform::LocalTime now = platform::LocalTimeNow();
        // The input stays blocked until the launcher ends: a slow server must not keep the shop
        // from its keyboard for each report of the queue in turn. What is left goes next time.
        const auto deadline = std::chrono::steady_clock::now() + kDeliveryBudget;
        for (; delivered < pending.size(); ++delivered) {
          if (std::chrono::steady_clock::now() >= deadline) break;
          try {
            InsertOutcomeReport(query, pending[delivered], now);
          } catch (const ReleaseDatabaseError& error) {
            // The server refused this one report (a value it does not take) and always will:
            // it goes, and the others after it are not held back. A lost session or a time
            // limit (the client's errors) stops the delivery here.
            if (error.Number() >= kFirstClientError) throw;
          }
        }
      } catch (const std::exception&) {
        // What was not delivered waits for the next visit.
      }
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(delivered));
    WriteQueue(launcher, pending);
  } catch (...) {
    // Best effort: a report never stands in the visit's way.
  }
}

}  // namespace

void EnviarResultadoDaVisita(Launcher& launcher) noexcept { Deliver(launcher, true); }

void GuardarResultadoDaVisita(Launcher& launcher) noexcept { Deliver(launcher, false); }

}  // namespace rz
