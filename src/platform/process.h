#pragma once

#include <string>

#include "platform/desktop_session.h"
#include "platform/pinned_file.h"

// Programs started, waited for and stopped. Programs are named by Windows paths; on posix the
// program path goes through the drive mapping of host_path.h, the arguments are passed as the
// same text, and a program that is not waited for is reaped in the background.
namespace rz::platform {

// Creates a process from a Windows command line: the program is the first argument of the line
// (see SplitCommandLine), the rest reaches it as written. The new process gets the show mode (a
// Windows SW_ value, ignored on posix), normal priority, this process's environment, the
// program's own folder as its current folder, and none of its handles. With wait the call returns
// when the process has ended, with no time limit. Returns false, reporting nothing, when the
// process cannot be created. With image, the program is that open file (it must be the file the
// command line names): what runs is what was checked (see PinnedFile). With wait and exitCode, the
// program's exit code is put there (a program killed by a signal on posix gives 128 + the signal).
bool StartProcess(const std::string& commandLine, int showMode, bool wait,
                  const PinnedFile* image = nullptr, int* exitCode = nullptr);

// Starts a program with administrator rights, shown normally, never waited for, with its own
// folder as its current folder: on Windows the shell's "runas" verb with the owner window (no
// parameters at all when the text is empty, no error dialog of the shell's own); on posix a
// detached start in a session of its own, directly when this process runs as root, otherwise
// through sudo -n (when it may elevate without a password) or pkexec. Returns false when the start
// is refused: a missing program file, a declined or impossible elevation. Throws OsError when the
// start cannot be attempted at all. With image, the program is that open file (see StartProcess).
bool StartElevated(WindowHandle owner, const std::string& program, const std::string& parameters,
                   const PinnedFile* image = nullptr);

// Stops by force every running process whose program file has that name, letter case aside
// ("PDV.exe"). On Windows the system's task-kill program is started directly, hidden, and not
// waited for; on posix this machine's processes are killed at once: this user's, on the same drive
// C (a script counts under its own file name, not its interpreter's). Nothing is reported.
void ForceStopProcesses(const std::string& imageName);

// The id of this process.
unsigned long CurrentProcessId();

// How many processes with that image name (as ForceStopProcesses matches it) are running.
int RunningProcessCount(const std::string& imageName);

}  // namespace rz::platform
