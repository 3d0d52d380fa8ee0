#pragma once

#include <string>

#include "desk/fleet_figures.h"
#include "desk/release_store.h"

namespace rz::desk {

// Each program code's versions as a text table, newest first: the release moment, the daily
// quota as the gate reads it, the state (scheduled, active, superseded, halted with why,
// cancelled), the failure threshold, and how many machines registered on each day; then the
// figures of the page's fleet part for the period: machines per version and updated today,
// what failed and why, machines not heard from and below the newest version, and the versions
// of the fleet per day.
std::string StatusTable(ReleaseStore& store, const FleetPeriod& period);

}  // namespace rz::desk
