#include "core/status_log.h"

#include <cstdio>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/text_file.h"

namespace rz {
namespace {

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

// The bytes that the file already ends with when its last line is complete: CR LF in the file's
// own encoding.
bool EndsWithLineEnd(const std::string& path, platform::TextEncoding encoding, size_t markLength) {
  const std::string lineEnd = platform::EncodeWithoutMark("\r\n", encoding);
  const unsigned long long size = platform::FileSize(path);
  if (size == markLength) return true;  // nothing but the mark: no line to finish
  if (encoding == platform::TextEncoding::kUtf16LE ||
      encoding == platform::TextEncoding::kUtf16BE) {
    if ((size - markLength) % 2 != 0) return false;
  }
  return platform::ReadFileTail(path, lineEnd.size()) == lineEnd;
}

}  // namespace

std::string LogLinePrefix(const platform::LocalTime& time,
                          const platform::RegionalFormats& formats) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", time.year);
  return "[" + TwoDigits(time.day) + formats.dateSeparator + TwoDigits(time.month) +
         formats.dateSeparator + year + " " + TwoDigits(time.hour) + formats.timeSeparator +
         TwoDigits(time.minute) + formats.timeSeparator + TwoDigits(time.second) + "][Launcher] : ";
}

StatusLog::StatusLog(StatusText& statusText, LogPlacement placement,
                     platform::RegionalFormats formats, Clock clock)
    : statusText_(statusText),
      placement_(std::move(placement)),
      formats_(std::move(formats)),
      clock_(std::move(clock)) {}

std::string StatusLog::CurrentPath() const {
  const std::string& folder = platform::DirectoryExists(placement_.installRoot)
                                  ? placement_.installRoot
                                  : placement_.programFolder;
  return folder + kLogFileName;
}

void StatusLog::Write(std::string_view message, bool keepOffScreen) noexcept {
  // The status line changes first, so that it shows the message even when the file work fails.
  if (!keepOffScreen) {
    try {
      statusText_.Set(message);
    } catch (...) {
    }
  }
  try {
    const std::string line = LogLinePrefix(clock_(), formats_) + std::string(message);
    const std::lock_guard<std::mutex> lock(logLock_);
    // The install root's log as this visit left it says that the root is there, and that the
    // line goes to it, without asking.
    if (AppendAtKnownEnd(placement_.installRoot + kLogFileName, line)) return;
    AppendToFile(CurrentPath(), line);
  } catch (...) {
    // A log that cannot be written must never stop the visit.
  }
}

bool StatusLog::AppendAtKnownEnd(const std::string& path, std::string_view line) {
  if (knownEnd_.path != path) return false;
  const std::string bytes =
      platform::EncodeText({knownEnd_.encoding, platform::SplitLines(std::string(line) + "\r\n")});
  const std::string_view appended = std::string_view(bytes).substr(knownEnd_.markLength);
  if (!platform::AppendFileBytesAtSize(knownEnd_.path, knownEnd_.size, appended)) return false;
  knownEnd_.size += appended.size();
  return true;
}

// Adds the line as reading the whole file as a list of lines, adding it and writing the list back
// would, without reading the whole file when the result is the same: the file's own encoding, a
// last line already ended by CR LF. A message with line breaks becomes several lines, as the
// list would hold them.
void StatusLog::AppendToFile(const std::string& path, std::string_view line) {
  if (AppendAtKnownEnd(path, line)) return;
  // The line end that closes the line is added before splitting, so that a break at the end of
  // the message leaves an empty line behind it, as a later read of the list would show.
  platform::TextLines added{platform::TextEncoding::kAnsi,
                            platform::SplitLines(std::string(line) + "\r\n")};
  if (!platform::FileExists(path)) {
    platform::WriteTextFile(path, added);
    checkedPath_ = path;
    Remember(path, platform::TextEncoding::kAnsi, 0);
    return;
  }
  if (checkedPath_ != path) {
    // Once per visit and log file, the whole file is read: a log whose earlier lines another
    // tool ended with a lone LF or CR is not what the list of its lines would write back, and
    // is rewritten as that list with the new line. From then on the file ends as the rewrite
    // would leave it, and lines are appended.
    checkedPath_ = path;
    const std::string bytes = platform::ReadFileBytes(path);
    platform::TextLines whole = platform::DecodeText(bytes);
    if (platform::EncodeText(whole) != bytes) {
      whole.lines.insert(whole.lines.end(), added.lines.begin(), added.lines.end());
      platform::WriteTextFile(path, whole);
      Remember(path, whole.encoding, platform::ByteOrderMark(whole.encoding).size());
      return;
    }
  }
  const auto [encoding, markLength] = platform::DetectEncoding(platform::ReadFileHead(path, 3));
  if (EndsWithLineEnd(path, encoding, markLength)) {
    added.encoding = encoding;
    const std::string bytes = platform::EncodeText(added);
    platform::AppendFileBytes(path, std::string_view(bytes).substr(markLength));
    Remember(path, encoding, markLength);
    return;
  }
  platform::TextLines whole = platform::ReadTextFile(path);
  whole.lines.insert(whole.lines.end(), added.lines.begin(), added.lines.end());
  platform::WriteTextFile(path, whole);
  Remember(path, whole.encoding, platform::ByteOrderMark(whole.encoding).size());
}

void StatusLog::Remember(const std::string& path, platform::TextEncoding encoding,
                         size_t markLength) {
  knownEnd_ = {path, platform::FileSize(path), encoding, markLength};
}

void RegistrarLog(StatusLog& log, std::string_view message, bool keepOffScreen) {
  log.Write(message, keepOffScreen);
}

}  // namespace rz
