#pragma once

#include <string>
#include <vector>

#include "desk/fleet_figures.h"
#include "desk/web_pages.h"

namespace rz::desk {

// The fleet's part of a program's page: machines per version, updated today, what failed and
// why, machines not heard from and machines below the newest version, with the chart of the
// versions over the period; each table says where it is cut.
std::string FleetSection(const FleetFigures& fleet);

// The form that chooses the page's period (days of the charts and of the failures, days of
// silence, rows of the tables).
std::string PeriodChooser(const std::string& page, const std::string& version,
                          const FleetPeriod& period);

// The page of one machine: its reports, newest first.
std::string MachinePage(const Viewer& viewer, const std::string& machine,
                        const std::vector<MachineReport>& reports, int total);

// The desk's changes, newest first.
std::string AuditPage(const Viewer& viewer, const std::vector<AuditRow>& rows, int limit);

// The day count days before a day.
DateTime DayBefore(const DateTime& day, int count);

// The choices of the period's form; anything else is refused.
bool IsPeriodDays(int days);
bool IsSilentDays(int days);
bool IsMachineRows(int rows);

}  // namespace rz::desk
