#include "desk/date_text.h"

#include <cstdio>

namespace rz::desk {

std::string DayText(const DateTime& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.day, day.month, day.year);
  return text;
}

std::string MomentText(const DateTime& moment) {
  char text[24];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d", moment.day, moment.month,
                moment.year, moment.hour, moment.minute);
  return text;
}

std::string IsoDayText(const DateTime& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
  return text;
}

std::chrono::sys_days DayNumber(const DateTime& time) {
  return std::chrono::year_month_day(std::chrono::year(time.year),
                                     std::chrono::month(static_cast<unsigned>(time.month)),
                                     std::chrono::day(static_cast<unsigned>(time.day)));
}

DateTime DateOfDay(std::chrono::sys_days day) {
  const std::chrono::year_month_day date(day);
  DateTime time;
  time.year = static_cast<int>(date.year());
  time.month = static_cast<int>(static_cast<unsigned>(date.month()));
  time.day = static_cast<int>(static_cast<unsigned>(date.day()));
  return time;
}

std::optional<DateTime> ParseMoment(const std::string& text) {
  DateTime moment;
  int consumed = 0;
  // %n stores the characters read so far without adding to the count. "2026-12-16 14:30" gives 5
  // fields and 16 consumed; with ":15" it is 6 and 19. A stray tail leaves consumed short of the
  // size.
  const int read =
      std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%n:%2d%n", &moment.year, &moment.month,
                  &moment.day, &moment.hour, &moment.minute, &consumed, &moment.second, &consumed);
  if ((read != 5 && read != 6) || static_cast<size_t>(consumed) != text.size()) {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (moment.year % 4 == 0 && moment.year % 100 != 0) || moment.year % 400 == 0;
  // The month is checked before it indexes the table. February has 29 there, so other years need
  // their own test.
  if (moment.year < 1000 || moment.month < 1 || moment.month > 12 || moment.day < 1 ||
      moment.day > kDays[moment.month - 1] || (moment.month == 2 && !leap && moment.day > 28) ||
      moment.hour > 23 || moment.minute > 59 || moment.second > 59 || moment.hour < 0 ||
      moment.minute < 0 || moment.second < 0) {
    return std::nullopt;
  }
  return moment;
}

}  // namespace rz::desk
