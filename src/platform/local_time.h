#pragma once

#include <compare>

namespace rz::platform {

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  // Field by field from the year down: the order of the moments.
  auto operator<=>(const LocalTime&) const = default;
};

LocalTime LocalTimeNow();

}  // namespace rz::platform
