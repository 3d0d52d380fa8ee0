#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/status_text.h"
#include "platform/local_time.h"
#include "platform/regional.h"
#include "platform/text_file.h"

namespace rz {

// Where the log goes: the install root while it exists, otherwise beside the running program.
struct LogPlacement {
  std::string installRoot;
  std::string programFolder;
};

// The reporting channel of the launcher: the status line and the log file "log_launcher.txt".
class StatusLog {
 public:
  using Clock = std::function<platform::LocalTime()>;

  StatusLog(StatusText& statusText, LogPlacement placement, platform::RegionalFormats formats,
            Clock clock = platform::LocalTimeNow);

  // Sets the status text (unless keepOffScreen), then adds the line to the log. Never throws:
  // a line that cannot be written is dropped.
  void Write(std::string_view message, bool keepOffScreen) noexcept;

  // The path that the next line goes to.
  std::string CurrentPath() const;

 private:
  void AppendToFile(const std::string& path, std::string_view message);
  // Appends to the file at path when it is the one this visit last left, as it left it: its
  // encoding is known and its last line complete, so nothing is read. False otherwise.
  bool AppendAtKnownEnd(const std::string& path, std::string_view line);
  // Notes how this visit left the file: its size, encoding and byte-order mark.
  void Remember(const std::string& path, platform::TextEncoding encoding, size_t markLength);

  StatusText& statusText_;
  LogPlacement placement_;
  platform::RegionalFormats formats_;
  Clock clock_;
  std::mutex logLock_;
  // The log file whose line ends this visit has checked, and how this visit last left a log
  // file (under logLock_).
  std::string checkedPath_;
  struct KnownEnd {
    std::string path;
    unsigned long long size = 0;
    platform::TextEncoding encoding = platform::TextEncoding::kAnsi;
    size_t markLength = 0;
  } knownEnd_;
};

// "[dd/mm/yyyy hh:nn:ss][Launcher] : " with the regional date and time separators.
std::string LogLinePrefix(const platform::LocalTime& time,
                          const platform::RegionalFormats& formats);

void RegistrarLog(StatusLog& log, std::string_view message, bool keepOffScreen = false);

}  // namespace rz
