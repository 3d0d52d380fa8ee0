#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desk/release_store.h"

namespace rz::desk {

// How a rollout goes, as an SVG drawing for the page: one bar per day from the version's first
// day (its release moment, or its first registration) to the database's today, at most the last
// maxDays (the page says where it cuts), each bar labelled with its number of registrations,
// against a line at the daily quota (none without one). Each bar's group carries its day and figure
// as data attributes (data-dia, data-registros), the quota line its quota (data-cota), for whoever
// reads the page by machine.
std::string RolloutChart(const std::vector<DayCount>& days, const DateTime& today,
                         const DateTime& releaseAt, std::int32_t dailyQuota, int maxDays);

// The date labels of a chart of dayCount days: every how many days one stands, so that they stay
// readable on a narrow screen (the drawing is scaled to the page's width).
int LabelStep(int dayCount);

// A coordinate of a chart's drawing, to a tenth.
std::string SvgNumber(double value);

}  // namespace rz::desk
