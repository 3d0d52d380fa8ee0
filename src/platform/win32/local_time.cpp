/*
 * Returns the computer's local date and time, down to whole seconds.
 */
#include "platform/local_time.h"

#include <windows.h>

namespace rz::platform {

LocalTime LocalTimeNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace rz::platform
