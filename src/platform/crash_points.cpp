/*
 * Counts file changes in one atomic counter for the whole process and kills it when the count
 * reaches a number from the environment; AppendIsTorn is asked before an append, FileChanged
 * called after a change.
 */
#include "platform/crash_points.h"

#include <atomic>
#include <charconv>
#include <optional>
#include <string>

#include "platform/environment.h"
#ifndef _WIN32
#include "platform/posix/power_cut.h"
#endif

namespace rz::platform {
namespace {

// 0 when the variable is missing or not a positive number: no crash point is armed.
unsigned long long CrashPoint() noexcept {
  static const unsigned long long point = [] {
    unsigned long long value = 0;
    try {
      const std::optional<std::string> text = EnvironmentValue("RIZUVIVA_CRASH_AFTER_FILE_CHANGES");
      // Text that does not begin with a digit leaves value at 0, while 12x gives 12.
      if (text) std::from_chars(text->data(), text->data() + text->size(), value);
    } catch (...) {
      value = 0;
    }
    return value;
  }();
  return point;
}

std::atomic<unsigned long long> changes{0};

bool Tearing() noexcept {
  static const bool tearing = [] {
    try {
      return EnvironmentValue("RIZUVIVA_CRASH_TEARS_APPENDS").value_or("") == "1";
    } catch (...) {
      return false;
    }
  }();
  return tearing;
}

}  // namespace

bool AppendIsTorn() noexcept {
  const unsigned long long point = CrashPoint();
  // The coming append is not counted yet, hence the 1: with point 3 this holds once two changes
  // are counted.
  return point != 0 && Tearing() && changes + 1 == point;
}

void FileChanged() noexcept {
  const unsigned long long point = CrashPoint();
  // Nothing is counted while no point is armed, so FileChangesSoFar then stays 0.
  if (point != 0 && ++changes == point) {
#ifndef _WIN32
    posix::PowerCutUndoUnsynced();
#endif
    KillThisProcessHard();
  }
}

unsigned long long FileChangesSoFar() noexcept { return changes; }

unsigned long long ArmedCrashPoint() noexcept { return CrashPoint(); }

}  // namespace rz::platform
