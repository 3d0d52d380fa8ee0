#pragma once

// The crash tests of the update stop the launcher, as a power cut would, right after each change
// it makes to a file, one point per run. With RIZUVIVA_CRASH_AFTER_FILE_CHANGES=N in the
// environment, the process kills itself hard (no destructors, no buffered writes, no exit code
// of its own) right after its N-th change to a file: a write, copy, move, removal or journal
// append. A log line is no change: its loss is not what the tests look at. Without the variable
// a change costs one load of a flag. With RIZUVIVA_CRASH_POWER_CUT=1 as well (posix), what the
// process wrote and never synced is lost at the cut (platform/posix/power_cut.h).
namespace rz::platform {

void FileChanged() noexcept;

// With RIZUVIVA_CRASH_TEARS_APPENDS=1 as well, an append that is the armed change is cut in the
// middle of its bytes, as a power cut cuts a write: true when the append about to be made is that
// one, and the caller then writes half of it and calls KillThisProcessHard.
bool AppendIsTorn() noexcept;

// The changes counted so far, and the armed point (0: none). A process that hands its work on to
// another one it starts hands on what is left of the count too.
unsigned long long FileChangesSoFar() noexcept;
unsigned long long ArmedCrashPoint() noexcept;

// Ends this process at once, as the operating system ends a killed one.
[[noreturn]] void KillThisProcessHard() noexcept;

}  // namespace rz::platform
