#include "desk/rollout_chart.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "desk/date_text.h"
#include "desk/html.h"

namespace rz::desk {
namespace {

namespace chrono = std::chrono;

constexpr int kWidth = 720;
constexpr int kHeight = 260;
constexpr int kLeft = 40;
constexpr int kRight = 16;
constexpr int kTop = 24;
constexpr int kBottom = 36;

}  // namespace

std::string SvgNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

int LabelStep(int dayCount) { return std::max(1, (dayCount + 6) / 7); }

std::string RolloutChart(const std::vector<DayCount>& days, const DateTime& today,
                         const DateTime& releaseAt, std::int32_t dailyQuota, int maxDays) {
  std::map<chrono::sys_days, int> counts;
  for (const DayCount& day : days) counts[DayNumber(day.day)] += day.registrations;
  chrono::sys_days last = DayNumber(today);
  if (!counts.empty()) last = std::max(last, counts.rbegin()->first);
  chrono::sys_days first = last;
  if (!counts.empty()) first = std::min(first, counts.begin()->first);
  if (!releaseAt.IsZero()) first = std::min(first, DayNumber(releaseAt));
  first = std::max(first, last - chrono::days(std::max(1, maxDays) - 1));

  int highest = std::max(1, static_cast<int>(dailyQuota));
  for (chrono::sys_days day = first; day <= last; day += chrono::days(1)) {
    const auto found = counts.find(day);
    if (found != counts.end()) highest = std::max(highest, found->second);
  }
  const int plotHeight = kHeight - kTop - kBottom;
  const int dayCount = static_cast<int>((last - first).count()) + 1;
  const int labelStep = LabelStep(dayCount);
  const double slot = static_cast<double>(kWidth - kLeft - kRight) / dayCount;
  const auto y = [&](int value) {
    return kTop + plotHeight - static_cast<double>(value) * plotHeight / highest;
  };

  std::string svg = "<svg class=\"grafico\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                    std::to_string(kWidth) + " " + std::to_string(kHeight) +
                    "\" role=\"img\" aria-label=\"Registros por dia\">";
  svg += "<line class=\"eixo\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" + SvgNumber(y(0)) +
         "\" x2=\"" + std::to_string(kWidth - kRight) + "\" y2=\"" + SvgNumber(y(0)) + "\"/>";
  int index = 0;
  for (chrono::sys_days day = first; day <= last; day += chrono::days(1), ++index) {
    const auto found = counts.find(day);
    const int count = found == counts.end() ? 0 : found->second;
    const DateTime date = DateOfDay(day);
    const double x = kLeft + slot * index;
    const double barWidth = slot * 0.7;
    const bool over = dailyQuota > 0 && count > dailyQuota;
    svg += "<g class=\"dia" + std::string(over ? " acima" : "") + "\" data-dia=\"" +
           IsoDayText(date) + "\" data-registros=\"" + std::to_string(count) + "\">";
    svg += "<title>" + Html(DayText(date)) + ": " + std::to_string(count) + " registros</title>";
    svg += "<rect x=\"" + SvgNumber(x + slot * 0.15) + "\" y=\"" + SvgNumber(y(count)) +
           "\" width=\"" + SvgNumber(barWidth) + "\" height=\"" + SvgNumber(y(0) - y(count)) +
           "\"/>";
    if (labelStep == 1 || count > 0) {
      svg += "<text class=\"valor\" x=\"" + SvgNumber(x + slot / 2) + "\" y=\"" +
             SvgNumber(y(count) - 5) + "\">" + std::to_string(count) + "</text>";
    }
    if (index % labelStep == 0) {
      svg += "<text class=\"data\" x=\"" + SvgNumber(x + slot / 2) + "\" y=\"" +
             std::to_string(kHeight - kBottom + 22) + "\">" + DayText(date).substr(0, 5) +
             "</text>";
    }
    svg += "</g>";
  }
  if (dailyQuota > 0) {
    svg += "<g class=\"cota\" data-cota=\"" + std::to_string(dailyQuota) + "\"><line x1=\"" +
           std::to_string(kLeft) + "\" y1=\"" + SvgNumber(y(dailyQuota)) + "\" x2=\"" +
           std::to_string(kWidth - kRight) + "\" y2=\"" + SvgNumber(y(dailyQuota)) +
           "\"/><text x=\"" + std::to_string(kLeft - 4) + "\" y=\"" + SvgNumber(y(dailyQuota) + 4) +
           "\">" + std::to_string(dailyQuota) + "</text></g>";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace rz::desk
