#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rz::platform {

// How a text file is stored: a byte-order mark decides, otherwise the ANSI code page.
enum class TextEncoding { kAnsi, kUtf8, kUtf16LE, kUtf16BE };

struct TextLines {
  TextEncoding encoding = TextEncoding::kAnsi;
  std::vector<std::string> lines;  // UTF-8, without line ends
};

// A line ends at CR, LF or CR LF. A last line without an end still counts; an empty text
// holds no line.
std::vector<std::string> SplitLines(std::string_view text);

// The encoding that a file's first bytes announce, and the length of its byte-order mark.
struct DetectedEncoding {
  TextEncoding encoding;
  size_t markLength;
};
DetectedEncoding DetectEncoding(std::string_view head);

// Decoding detects and drops the byte-order mark and turns malformed UTF-16 (a lone surrogate,
// half a character at the end) into U+FFFD; encoding writes the mark again (none for ANSI)
// and ends every line, the last one included, with CR LF.
TextLines DecodeText(std::string_view bytes);
std::string EncodeText(const TextLines& text);
std::string EncodeWithoutMark(std::string_view utf8, TextEncoding encoding);
std::string ByteOrderMark(TextEncoding encoding);

// For files that people write with any editor (the project's own settings files): a byte-order
// mark says the encoding; without one, well-formed UTF-8 is taken as UTF-8 and anything else as
// the ANSI code page.
TextLines DecodeTextOfAnyEditor(std::string_view bytes);

// Whole-file reads and writes; errors are OsError with the system's message.
TextLines ReadTextFile(const std::string& path);
void WriteTextFile(const std::string& path, const TextLines& text);

}  // namespace rz::platform
