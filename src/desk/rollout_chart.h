#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk/release_store.h"

namespace rz::desk {

// How a rollout goes, as an SVG drawing for the page: one bar per day from the version's first
// day (its release moment, or its first registration) to the database's today, at most the last
// two weeks, each bar labelled with its number of registrations, against a line at the daily
// quota (none without one). Each bar's group carries its day and figure as data attributes
// (data-dia, data-registros), the quota line its quota (data-cota), for whoever reads the page
// by machine.
std::string RolloutChart(const std::vector<DayCount>& days, const DateTime& today,
                         const DateTime& releaseAt, std::int32_t dailyQuota);

}  // namespace rz::desk
