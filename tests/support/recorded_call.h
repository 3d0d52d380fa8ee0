#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The recording program (tests/support/record_call.cpp), a stand-in for the suite's programs
// that writes down how it was started.
namespace rz::test {

struct RecordedCall {
  // As the started program got it; on posix its arguments joined by blanks.
  std::string commandLine;
  // The arguments after the program.
  std::vector<std::string> arguments;
};

// Copies the recording program to path (a Windows path; its folders are created).
void InstallRecorder(const std::string& path);

// The current folder the recording program at path was last started in, as the system names
// it (a host path on posix), if it was started.
std::optional<std::string> RecordedFolder(const std::string& recorderPath);

// The record the program at path has written, if any; RemoveRecordedCall forgets it.
std::optional<RecordedCall> ReadRecordedCall(const std::string& recorderPath);
void RemoveRecordedCall(const std::string& recorderPath);

// The command lines of every start of the program at path so far, in order.
std::vector<std::string> RecordedStarts(const std::string& recorderPath);

// Waits until condition holds, checking again and again for at most a minute (for programs that
// were started and not waited for). Returns whether it held.
bool Eventually(const std::function<bool()>& condition);

}  // namespace rz::test
