#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "data/outcome_reports.h"

namespace rz {

// What this visit has to tell the vendor about a version: the steps that decide it note their
// outcome with the line they logged, and the visit sends it when its programs have started.
struct VisitReport {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  VisitOutcome outcome = VisitOutcome::kNone;
  std::string step;
  std::string reason;
  // The settings' numbers when the visit began to decide (the gate, a recovery).
  double versionBefore = 0;
  double versionTried = 0;
  bool versionsKnown = false;
  // Sent or queued: a visit reports once.
  bool taken = false;
  // Set by the visit: delivers the report from wherever a visit ends (an installation that
  // failed ends on its own worker); keeps it for the launcher that this one restarts, which
  // delivers it once its programs have started.
  std::function<void()> deliver;
  std::function<void()> keep;

  void Note(VisitOutcome what, std::string line, std::string failedStep = {}) {
    outcome = what;
    reason = std::move(line);
    step = std::move(failedStep);
  }
  void NoteVersions(double before, double tried) {
    if (versionsKnown) return;
    versionBefore = before;
    versionTried = tried;
    versionsKnown = true;
  }
  void Deliver() const {
    if (deliver) deliver();
  }
  void Keep() const {
    if (keep) keep();
  }
};

}  // namespace rz
