#include "desk/fleet_chart.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/number_format.h"
#include "desk/date_text.h"
#include "desk/html.h"
#include "desk/rollout_chart.h"

namespace rz::desk {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 300;
constexpr int kLeft = 44;
constexpr int kRight = 16;
constexpr int kTop = 40;
constexpr int kBottom = 40;
// Band colours by the version's place among the chart's versions, newest first (style sheet
// classes v0 to v5; older ones share the last).
constexpr int kColours = 6;

}  // namespace

std::string FleetChart(const std::vector<FleetDay>& days) {
  std::set<double, std::greater<>> versions;
  int highest = 1;
  for (const FleetDay& day : days) {
    int total = 0;
    for (const auto& [version, machines] : day.machinesOn) {
      versions.insert(version);
      total += machines;
    }
    highest = std::max(highest, total);
  }
  const auto colour = [&versions](double version) {
    const auto place = std::distance(versions.begin(), versions.find(version));
    return "v" + std::to_string(std::min<long>(place, kColours - 1));
  };
  const int plotHeight = kHeight - kTop - kBottom;
  const int dayCount = std::max<int>(1, static_cast<int>(days.size()));
  const double slot = static_cast<double>(kWidth - kLeft - kRight) / dayCount;
  const auto y = [&](int value) {
    return kTop + plotHeight - static_cast<double>(value) * plotHeight / highest;
  };
  const int labelStep = LabelStep(dayCount);

  std::string svg =
      "<svg class=\"grafico frota\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
      std::to_string(kWidth) + " " + std::to_string(kHeight) +
      "\" role=\"img\" aria-label=\"Versões da frota por dia\">";
  // The legend, one entry per version.
  double legendX = kLeft;
  for (const double version : versions) {
    const std::string text = FormatNumber(version, ".");
    svg += "<g class=\"legenda " + colour(version) + "\"><rect x=\"" + SvgNumber(legendX) +
           "\" y=\"8\" width=\"16\" height=\"16\"/><text class=\"nome\" x=\"" +
           SvgNumber(legendX + 22) + "\" y=\"22\">" + Html(text) + "</text></g>";
    legendX += 40 + 12.0 * static_cast<double>(text.size());
  }
  svg += "<line class=\"eixo\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" + SvgNumber(y(0)) +
         "\" x2=\"" + std::to_string(kWidth - kRight) + "\" y2=\"" + SvgNumber(y(0)) + "\"/>";
  svg += "<text class=\"escala\" x=\"" + std::to_string(kLeft - 6) + "\" y=\"" +
         SvgNumber(y(highest) + 6) + "\">" + std::to_string(highest) + "</text>";
  for (size_t index = 0; index < days.size(); ++index) {
    const FleetDay& day = days[index];
    const double x = kLeft + slot * static_cast<double>(index);
    int below = 0;
    svg += "<g class=\"dia\" data-dia=\"" + IsoDayText(day.day) + "\">";
    // Oldest version at the bottom, as the fleet moves up.
    for (auto band = day.machinesOn.begin(); band != day.machinesOn.end(); ++band) {
      const auto& [version, machines] = *band;
      svg += "<rect class=\"" + colour(version) + "\" data-versao=\"" +
             Html(FormatNumber(version, ".")) + "\" data-maquinas=\"" + std::to_string(machines) +
             "\" x=\"" + SvgNumber(x + slot * 0.15) + "\" y=\"" + SvgNumber(y(below + machines)) +
             "\" width=\"" + SvgNumber(slot * 0.7) + "\" height=\"" +
             SvgNumber(y(below) - y(below + machines)) + "\"><title>" + Html(DayText(day.day)) +
             ": " + std::to_string(machines) + " máquinas na versão " +
             Html(FormatNumber(version, ".")) + "</title></rect>";
      below += machines;
    }
    if (static_cast<int>(index) % labelStep == 0) {
      svg += "<text class=\"data\" x=\"" + SvgNumber(x + slot / 2) + "\" y=\"" +
             std::to_string(kHeight - kBottom + 24) + "\">" + DayText(day.day).substr(0, 5) +
             "</text>";
    }
    svg += "</g>";
  }
  return svg + "</svg>";
}

}  // namespace rz::desk
