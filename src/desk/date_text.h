#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "data/release_database.h"

namespace rz::desk {

// Days and moments as the desk shows them (Brazilian: "16/12/2026", "16/12/2026 14:30") and as
// the page marks them for machines ("2026-12-16").
std::string DayText(const DateTime& day);
std::string MomentText(const DateTime& moment);
std::string IsoDayText(const DateTime& day);

// The calendar day of a date, and back (its time of day zero), for counting days.
std::chrono::sys_days DayNumber(const DateTime& time);
DateTime DateOfDay(std::chrono::sys_days day);

// "2026-12-16 14:30" or "2026-12-16 14:30:15" (the tills' local time, as the gate compares it);
// nothing for anything else or a moment that does not exist.
std::optional<DateTime> ParseMoment(const std::string& text);

}  // namespace rz::desk
