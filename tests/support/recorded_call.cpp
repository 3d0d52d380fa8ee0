#include "support/recorded_call.h"

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/program.h"

namespace rz::test {
namespace {

std::string RecordPath(const std::string& recorderPath) { return recorderPath + ".calls"; }

}  // namespace

void InstallRecorder(const std::string& path) {
  platform::MakeDirectories(path.substr(0, path.find_last_of('\\') + 1));
  // Built beside the test programs.
  platform::CopyFileTo(platform::ProgramFolder() + "rz_record_call.exe", path, true);
}

std::optional<RecordedCall> ReadRecordedCall(const std::string& recorderPath) {
  if (!platform::FileExists(RecordPath(recorderPath))) return std::nullopt;
  std::string bytes;
  try {
    bytes = platform::ReadFileBytes(RecordPath(recorderPath));
  } catch (const std::exception&) {
    return std::nullopt;  // being replaced by the program's next record at this moment
  }
  RecordedCall call;
  size_t start = 0;
  bool first = true;
  for (size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
    std::string line = bytes.substr(start, end - start);
    if (first) {
      call.commandLine = line;
    } else {
      call.arguments.push_back(line);
    }
    first = false;
    start = end + 1;
  }
  return call;
}

std::optional<std::string> RecordedFolder(const std::string& recorderPath) {
  const std::string path = recorderPath + ".folder";
  if (!platform::FileExists(path)) return std::nullopt;
  return platform::ReadFileBytes(path);
}

void RemoveRecordedCall(const std::string& recorderPath) {
  for (const std::string& record :
       {RecordPath(recorderPath), recorderPath + ".starts", recorderPath + ".folder"}) {
    if (platform::FileExists(record)) platform::RemoveFile(record);
  }
}

std::vector<std::string> RecordedStarts(const std::string& recorderPath) {
  const std::string path = recorderPath + ".starts";
  std::vector<std::string> starts;
  if (!platform::FileExists(path)) return starts;
  const std::string bytes = platform::ReadFileBytes(path);
  size_t start = 0;
  for (size_t end = bytes.find('\n'); end != std::string::npos; end = bytes.find('\n', start)) {
    starts.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return starts;
}

bool Eventually(const std::function<bool()>& condition) {
  for (int attempt = 0; attempt < 1200; ++attempt) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

}  // namespace rz::test
