/*
 * Sends messages through RegistrarLog and looks at the two places they end up: the status text on
 * screen and a log file. The clock is fixed at one moment and the regional formats are given, so
 * the prefix of a line is known in advance and files can be compared byte for byte. The log is
 * handed two folders, and a test creates the install root before logging unless it wants the
 * fallback folder. The remaining tests cover old files in several encodings, a path that cannot be
 * written and concurrent callers.
 */
#include "core/status_log.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

// The second text separates the date and the third the time: kMoment gives 05/03/2021, day first,
// and 14:30:07.
const platform::RegionalFormats kBrazil{",", "/", ":"};
const platform::LocalTime kMoment{2021, 3, 5, 14, 30, 7};
const std::string kPrefix = "[05/03/2021 14:30:07][Launcher] : ";

class StatusLogTest : public testing::Test {
 protected:
  StatusLogTest()
      : log_(status_, {kInstallRoot, drive_.Folder()}, kBrazil, [] { return kMoment; }) {}

  std::string RootLog() const { return kInstallRoot + kLogFileName; }

  // The order of these members matters: log_ is built from status_ and drive_.Folder(), so both
  // must be constructed before it and destroyed after it.
  test::ScratchDrive drive_;
  StatusText status_;
  StatusLog log_;
};

TEST_F(StatusLogTest, LineFormatWithRegionalSeparators) {
  EXPECT_EQ(LogLinePrefix(kMoment, kBrazil), kPrefix);
  EXPECT_EQ(LogLinePrefix({2024, 12, 31, 9, 5, 0}, {".", ".", "."}),
            "[31.12.2024 09.05.00][Launcher] : ");
}

TEST_F(StatusLogTest, GoesBesideTheProgramUntilTheInstallRootExists) {
  RegistrarLog(log_, "Primeira inicialização detectada");
  drive_.CreateInstallRoot();
  // The folder is chosen again for this line, by the same log object. The earlier line stays in
  // the first file and is not carried over.
  RegistrarLog(log_, "Bem vindo!");
  // A new log is written in the ANSI code page.
  EXPECT_EQ(test::ReadBytes(drive_.Folder() + kLogFileName),
            kPrefix + "Primeira inicializa\xE7\xE3o detectada\r\n");
  EXPECT_EQ(test::ReadBytes(RootLog()), kPrefix + "Bem vindo!\r\n");
  EXPECT_EQ(status_.Copy(), "Bem vindo!");
}

TEST_F(StatusLogTest, StatusLineAndKeepOffScreen) {
  drive_.CreateInstallRoot();
  RegistrarLog(log_, "Antes");
  // The third argument keeps a message off the status line, so "Antes" stays there, but the file
  // still gets the line.
  RegistrarLog(log_, "Erro no script: falhou", true);
  EXPECT_EQ(status_.Copy(), "Antes");
  // An empty message is not ignored: it clears the status line and adds a line holding the prefix
  // alone.
  RegistrarLog(log_, "");
  EXPECT_EQ(status_.Copy(), "");
  EXPECT_EQ(test::ReadBytes(RootLog()),
            kPrefix + "Antes\r\n" + kPrefix + "Erro no script: falhou\r\n" + kPrefix + "\r\n");
}

TEST_F(StatusLogTest, LineBreaksInAMessageBecomeLines) {
  drive_.CreateInstallRoot();
  RegistrarLog(log_, "primeira\nsegunda\r\nterceira\rquarta");
  // One call writes one prefix, and a break at the end opens one more, empty line: "fim\n" gives
  // the prefix, "fim" and two line ends. The status text keeps the message as passed.
  RegistrarLog(log_, "fim\n");
  EXPECT_EQ(test::ReadBytes(RootLog()),
            kPrefix + "primeira\r\nsegunda\r\nterceira\r\nquarta\r\n" + kPrefix + "fim\r\n\r\n");
  EXPECT_EQ(status_.Copy(), "fim\n");
}

// Whatever the starting file, the log ends as reading it as a list of lines, adding the line and
// writing the list back in the file's encoding would leave it. Each case is the first line of a
// visit (a new log object); the second line of the visit is appended.
TEST_F(StatusLogTest, EndsAsTheReadAndRewriteWould) {
  const std::string utf8 = "\xEF\xBB\xBF";
  const std::string utf16le = "\xFF\xFE";
  const std::string utf16be = "\xFE\xFF";
  const struct {
    const char* name;
    // A std::string with explicit lengths, because UTF-16 text contains zero bytes that would end
    // a plain literal early.
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"ansi, complete", "[01/01/2020 00:00:00][Launcher] : S\xE3o\r\n"},
      {"ansi, last line open", "a\r\nb"},
      {"ansi, lone line ends", "a\nb\rc"},
      {"ansi, lone line ends, last line complete", "a\nb\rc\r\n"},
      {"ansi, a byte that the code page has no character for", "a\x81\r\n"},
      {"ansi, ends in blank line", "a\r\n\r\n"},
      {"utf-8 mark only", utf8},
      {"utf-8, complete", utf8 + "S\xC3\xA3o\r\n"},
      {"utf-8, last line open", utf8 + "a"},
      {"utf-16le, complete", utf16le + std::string("a\0\r\0\n\0", 6)},
      {"utf-16le, open", utf16le + std::string("a\0", 2)},
      {"utf-16be, complete", utf16be + std::string("\0a\0\r\0\n", 6)},
      {"utf-16le, odd length", utf16le + std::string("a\0\r\0\n\0x", 7)},
  };
  drive_.CreateInstallRoot();
  for (const auto& c : cases) {
    test::WriteBytes(RootLog(), c.bytes);
    StatusLog visit(status_, {kInstallRoot, drive_.Folder()}, kBrazil, [] { return kMoment; });
    platform::TextLines expected = platform::DecodeText(c.bytes);
    // For "a\r\nb" the list is now a, b and the message, so b must be closed before the message is
    // added, or the two would share a line.
    expected.lines.push_back(kPrefix + "Mensagem ç");
    RegistrarLog(visit, "Mensagem ç");
    EXPECT_EQ(test::ReadBytes(RootLog()), platform::EncodeText(expected)) << c.name;
    expected.lines.push_back(kPrefix + "Outra");
    RegistrarLog(visit, "Outra");
    EXPECT_EQ(test::ReadBytes(RootLog()), platform::EncodeText(expected)) << c.name;
  }
}

TEST_F(StatusLogTest, AFileThatCannotBeWrittenIsSwallowed) {
  drive_.CreateInstallRoot();
  platform::MakeDirectories(RootLog());  // a folder where the file should be
  RegistrarLog(log_, "Bem vindo!");
  EXPECT_EQ(status_.Copy(), "Bem vindo!");
  EXPECT_TRUE(platform::DirectoryExists(RootLog()));
}

TEST_F(StatusLogTest, LinesFromManyThreadsStayWhole) {
  drive_.CreateInstallRoot();
  constexpr int kThreads = 4;
  constexpr int kLines = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The lambda copies t, since the loop changes it while the threads run.
    threads.emplace_back([this, t] {
      for (int i = 0; i < kLines; ++i) {
        RegistrarLog(log_, "linha " + std::to_string(t) + "-" + std::to_string(i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const platform::TextLines text = platform::ReadTextFile(RootLog());
  ASSERT_EQ(text.lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : text.lines) {
    // A search limited to position 0 is a "starts with" test. With the count of 400 it shows up
    // lines that ran together or were split; the order between threads is left open.
    EXPECT_EQ(line.rfind(kPrefix + "linha ", 0), 0u) << line;
  }
}

}  // namespace
}  // namespace rz
