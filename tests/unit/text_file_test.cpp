/*
 * Checks how text files become lists of lines and go back to bytes. Reading splits at each kind of
 * line break and remembers the encoding in TextLines; writing uses that encoding again and ends
 * lines with CR LF, so a file can be read, extended and saved without changing its encoding.
 */
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include "support/scratch_drive.h"

namespace rz::platform {
namespace {

TEST(SplitLines, EachOfCrLfAndCrLfEndsALine) {
  EXPECT_EQ(SplitLines(""), std::vector<std::string>{});
  // A last line without a break counts as a line, so "a" and "a\r\n" split alike.
  EXPECT_EQ(SplitLines("a"), std::vector<std::string>{"a"});
  EXPECT_EQ(SplitLines("a\r\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  // A break ends a line rather than separating two: "\n" closes "a", "\r\n" closes an empty line,
  // and nothing follows.
  EXPECT_EQ(SplitLines("a\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitLines("\r\n\r\n"), (std::vector<std::string>{"", ""}));
}

TEST(TextFile, KeepsTheEncodingItWasReadIn) {
  const struct {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
  } cases[] = {
      {"ansi", "Jo\xE3o\r\n\x80", TextEncoding::kAnsi},
      {"utf-8", "\xEF\xBB\xBFJo\xC3\xA3o\r\n\xE2\x82\xAC", TextEncoding::kUtf8},
      {"utf-16le", std::string("\xFF\xFEJ\0o\0\xE3\0o\0\r\0\n\0\xAC\x20", 16),
       TextEncoding::kUtf16LE},
      {"utf-16be", std::string("\xFE\xFF\0J\0o\0\xE3\0o\0\r\0\n\x20\xAC", 16),
       TextEncoding::kUtf16BE},
  };
  test::ScratchDrive drive;
  for (const auto& c : cases) {
    const std::string path = drive.Folder() + "texto.txt";
    test::WriteBytes(path, c.bytes);
    TextLines text = ReadTextFile(path);
    EXPECT_EQ(text.encoding, c.encoding) << c.name;
    // The lines are UTF-8 in memory whatever the file held: byte 80 in the ANSI case and E2 82 AC
    // in UTF-8 both become "€".
    EXPECT_EQ(text.lines, (std::vector<std::string>{"João", "€"})) << c.name;
    text.lines.push_back("fim");
    WriteTextFile(path, text);
    const TextLines again = ReadTextFile(path);
    EXPECT_EQ(again.encoding, c.encoding) << c.name;
    EXPECT_EQ(again.lines, (std::vector<std::string>{"João", "€", "fim"})) << c.name;
    // Compared on the raw bytes, since the mark does not show in the decoded lines.
    EXPECT_EQ(test::ReadBytes(path).substr(0, ByteOrderMark(c.encoding).size()),
              ByteOrderMark(c.encoding))
        << c.name;
  }
}

TEST(TextFile, EveryLineEndsWithCrLf) {
  EXPECT_EQ(EncodeText({TextEncoding::kAnsi, {"a", "", "b"}}), "a\r\n\r\nb\r\n");
  // The literal is split after the mark because "a" is a hex digit and would be read as part of
  // \xFE. Eight bytes: two for the mark and two for each of a, CR and LF.
  EXPECT_EQ(EncodeText({TextEncoding::kUtf16LE, {"a"}}), std::string("\xFF\xFE"
                                                                     "a\0\r\0\n\0",
                                                                     8));
  EXPECT_EQ(EncodeText({TextEncoding::kAnsi, {}}), "");
}

}  // namespace
}  // namespace rz::platform
