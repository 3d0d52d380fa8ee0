#pragma once

#include <string>
#include <vector>

#include "desk/fleet_figures.h"

namespace rz::desk {

// The versions across a fleet over time, as an SVG drawing for the page: one stacked bar per day
// of the period, a band per version (the newest on top) as tall as the machines on it at the
// day's end; a legend names the versions. Each band carries its day, version and figure as data
// attributes (data-dia, data-versao, data-maquinas) for whoever reads the page by machine.
std::string FleetChart(const std::vector<FleetDay>& days);

}  // namespace rz::desk
