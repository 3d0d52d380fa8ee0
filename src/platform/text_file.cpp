/*
 * Converts between stored bytes and lines of UTF-8 text. Reading detects the encoding from the
 * byte-order mark, drops the mark, converts the rest to UTF-8 and splits it; writing joins the
 * lines, converts them and puts the mark in front. The encoding travels with the lines in
 * TextLines, so a file that is read and written again keeps its encoding, though its line ends
 * become CR LF.
 */
#include "platform/text_file.h"

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/unicode.h"

namespace rz::platform {
namespace {

std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the other
    // half. The bytes 41 00 give 0x0041 in little-endian order and 0x4100 in big-endian order.
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first));
  }
  // Half a character at the end is malformed input like any other, not nothing: dropped, it
  // would leave a cut line looking whole.
  if (bytes.size() % 2 != 0) out.push_back(u'\xFFFD');
  return out;
}

std::string BytesFromUtf16(std::u16string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char16_t c : text) {
    const auto high = static_cast<char>(c >> 8);
    const auto low = static_cast<char>(c & 0xFF);
    out.push_back(bigEndian ? high : low);
    out.push_back(bigEndian ? low : high);
  }
  return out;
}

bool StartsWith(std::string_view bytes, std::string_view prefix) {
  // substr shortens itself to what is there, so input shorter than the prefix simply does not
  // match.
  return bytes.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // The line feed of a CR LF pair is skipped, or each such pair would produce an extra empty
    // line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Nothing is added after a final line end: "a\r\nb\n" gives two lines, and "\n\n" gives two
  // empty ones.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string ByteOrderMark(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return "\xEF\xBB\xBF";
    case TextEncoding::kUtf16LE:
      return "\xFF\xFE";
    case TextEncoding::kUtf16BE:
      return "\xFE\xFF";
    case TextEncoding::kAnsi:
      break;
  }
  return {};
}

DetectedEncoding DetectEncoding(std::string_view head) {
  for (const TextEncoding encoding :
       {TextEncoding::kUtf8, TextEncoding::kUtf16LE, TextEncoding::kUtf16BE}) {
    const std::string mark = ByteOrderMark(encoding);
    if (StartsWith(head, mark)) return {encoding, mark.size()};
  }
  return {TextEncoding::kAnsi, 0};
}

TextLines DecodeText(std::string_view bytes) {
  const DetectedEncoding detected = DetectEncoding(bytes);
  const std::string_view body = bytes.substr(detected.markLength);
  std::string text;
  switch (detected.encoding) {
    case TextEncoding::kUtf8:
      text = std::string(body);
      break;
    case TextEncoding::kUtf16LE:
      text = Utf16ToUtf8(Utf16FromBytes(body, false));
      break;
    case TextEncoding::kUtf16BE:
      text = Utf16ToUtf8(Utf16FromBytes(body, true));
      break;
    case TextEncoding::kAnsi:
      text = AnsiToUtf8(body);
      break;
  }
  return {detected.encoding, SplitLines(text)};
}

std::string EncodeWithoutMark(std::string_view utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kUtf8:
      return std::string(utf8);
    case TextEncoding::kUtf16LE:
      return BytesFromUtf16(Utf8ToUtf16(utf8), false);
    case TextEncoding::kUtf16BE:
      return BytesFromUtf16(Utf8ToUtf16(utf8), true);
    case TextEncoding::kAnsi:
      break;
  }
  // ANSI leaves the switch and is converted here.
  return Utf8ToAnsi(utf8);
}

std::string EncodeText(const TextLines& text) {
  std::string joined;
  for (const std::string& line : text.lines) {
    joined += line;
    joined += "\r\n";
  }
  // The mark is added once, after conversion, as raw bytes that are already in the target byte
  // order.
  return ByteOrderMark(text.encoding) + EncodeWithoutMark(joined, text.encoding);
}

TextLines DecodeTextOfAnyEditor(std::string_view bytes) {
  // Marked UTF-8 must go through DecodeText, which removes the mark. Plain ASCII without a mark is
  // reported as UTF-8 here, but as ANSI by DecodeText.
  if (DetectEncoding(bytes).encoding == TextEncoding::kAnsi && IsValidUtf8(bytes)) {
    return {TextEncoding::kUtf8, SplitLines(bytes)};
  }
  return DecodeText(bytes);
}

TextLines ReadTextFile(const std::string& path) { return DecodeText(ReadFileBytes(path)); }

void WriteTextFile(const std::string& path, const TextLines& text) {
  WriteFileBytes(path, EncodeText(text));
}

}  // namespace rz::platform
