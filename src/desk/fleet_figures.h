#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "desk/release_store.h"

namespace rz::desk {

// The period the fleet's figures look at, as the page and the command line choose it.
struct FleetPeriod {
  int days = 14;         // the chart's days and the failures' window, today included
  int silentDays = 7;    // a machine whose last report is older is "not heard from"
  int machineRows = 50;  // rows of the machines' tables
};

// Reports of one kind grouped by what they say.
struct FailureGroup {
  double version = 0;   // the version tried
  std::string outcome;  // revertida, falhou, instalacao_falhou
  std::string step;
  std::string reason;
  int reports = 0;
  int machines = 0;
};

// A machine as its last report shows it.
struct FleetMachine {
  std::string machine;
  std::string cnpj;
  double version = 0;  // after its last visit
  std::string outcome;
  DateTime at;
};

// One day of the chart: machines on each version at the day's end, by their last report up to it.
struct FleetDay {
  DateTime day;
  std::map<double, int> machinesOn;
};

// A program code's fleet as the tills' reports (resultados_caixas) tell it.
struct FleetFigures {
  FleetPeriod period;
  DateTime today;                      // the database server's day
  double newest = 0;                   // the program's newest version; 0 without one
  int machines = 0;                    // machines that ever reported
  std::map<double, int> machinesOn;    // by the version after their last report
  std::map<double, int> updatedToday;  // machines updated today, by the version they took
  std::vector<FailureGroup> failures;  // within the period, most reports first
  int silentCount = 0;
  std::vector<FleetMachine> silent;  // the first machineRows, longest silent first
  int stuckCount = 0;
  std::vector<FleetMachine> stuck;  // below the newest version, the first machineRows
  std::vector<FleetDay> days;       // the period's days, oldest first
};

FleetFigures ReadFleet(ReleaseStore& store, std::int32_t program, const FleetPeriod& period);

// One report of a machine, for its page.
struct MachineReport {
  DateTime at;
  std::int32_t program = 0;
  std::string channel;
  std::string cnpj;
  double before = 0;
  double after = 0;
  double tried = 0;
  std::string outcome;
  std::string step;
  std::string reason;
  long long durationMs = 0;
  std::string launcherVersion;
};

// A machine's reports, newest first, at most limit; total is how many there are.
std::vector<MachineReport> ReadMachineReports(ReleaseStore& store, const std::string& machine,
                                              int limit, int& total);

// The outcome as the desk says it ("atualizada" → "atualizada", "cota" → "retida pela cota", ...).
std::string OutcomeWords(const std::string& code);

}  // namespace rz::desk
