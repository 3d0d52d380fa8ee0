// Profile (INI) files: one table of cases for the posix layer here and real Win32 under Wine.
#include "platform/profile_ini.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "support/scratch_drive.h"
#include "support/skip.h"

namespace rz::platform {
namespace {

const std::string kFile =
    "; comment\r\n"
    "  [ config ]  \r\n"
    "nokey\r\n"
    "  key1 =  spaced value  \r\n"
    "q1=\"quoted\"\r\n"
    "q2='single'\r\n"
    "q3=\"unbalanced\r\n"
    "empty=\r\n"
    "acento=S\xE3o Jo\xE3o\r\n"
    "\r\n"
    "[config]\r\n"
    "dup=second\r\n"
    "[x]\r\n"
    "y=1";

TEST(ProfileIniContract, Reads) {
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"config", "key1", "spaced value"},  // blanks around key and value dropped
      {"CONFIG", "KEY1", "spaced value"},  // names match without case
      {"config", "q1", "quoted"},          // one pair of quotes dropped
      {"config", "q2", "single"},
      {"config", "q3", "\"unbalanced"},
      {"config", "empty", ""},       // present and empty: not the default
      {"config", "missing", "DEF"},  // absent: the default
      {"config", "nokey", "DEF"},    // a line without "=" holds no key
      {"config", "; comment", "DEF"},
      {"config", "dup", "DEF"},          // only the first section of a name counts
      {"config", "acento", "São João"},  // an ANSI file
      {"x", "y", "1"},                   // last line without a line end
      {"nosection", "y", "DEF"},
  };
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "read.ini";
  test::WriteBytes(path, kFile);
  for (const auto& c : cases) {
    EXPECT_EQ(ReadProfileText(path, c.section, c.key, "DEF"), c.expected)
        << c.section << "/" << c.key;
  }
  EXPECT_EQ(ReadProfileText(drive.Folder() + "none.ini", "config", "key1", "DEF"), "DEF");
}

TEST(ProfileIniContract, ValuesAreReadUpTo2047Characters) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "long.ini";
  test::WriteBytes(path, "[config]\r\nlong=" + std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(ReadProfileText(path, "config", "long", ""), std::string(2047, 'x'));
}

TEST(ProfileIniContract, FirstWriteCreatesTheFileInTheAnsiCodePage) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "new.ini";
  WriteProfileText(path, "config", "installType", "3");
  WriteProfileText(path, "other", "a", "1");
  WriteProfileText(path, "CONFIG", "Release", "Beta");
  WriteProfileText(path, "config", "INSTALLTYPE", "4");
  WriteProfileText(path, "config", "nome", "S\xC3\xA3o Jo\xC3\xA3o");
  EXPECT_EQ(test::ReadBytes(path),
            "[config]\r\ninstallType=4\r\nRelease=Beta\r\nnome=S\xE3o Jo\xE3o\r\n"
            "[other]\r\na=1\r\n");
}

TEST(ProfileIniContract, AWriteLeavesTheOtherKeysAsTheyWere) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "edit.ini";
  test::WriteBytes(path, kFile);
  WriteProfileText(path, "config", "key1", "new");
  WriteProfileText(path, "x", "z", "2");
  WriteProfileText(path, "config", "added", "v");
  EXPECT_EQ(ReadProfileText(path, "config", "key1", ""), "new");
  EXPECT_EQ(ReadProfileText(path, "config", "added", ""), "v");
  EXPECT_EQ(ReadProfileText(path, "x", "z", ""), "2");
  EXPECT_EQ(ReadProfileText(path, "x", "y", ""), "1");
  EXPECT_EQ(ReadProfileText(path, "config", "q1", ""), "quoted");
  EXPECT_EQ(ReadProfileText(path, "config", "acento", ""), "São João");
  const std::string bytes = test::ReadBytes(path);
  EXPECT_NE(bytes.find("; comment\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("dup=second\r\n"), std::string::npos);
  EXPECT_LT(bytes.find("added=v"), bytes.find("dup=second"));  // inside the first section
}

TEST(ProfileIniContract, AUnicodeFileStaysUnicode) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "wide.ini";
  test::WriteBytes(path, std::string("\xFF\xFE[\0c\0]\0\r\0\n\0k\0=\0\x2d\x4e\r\0\n\0", 22));
  EXPECT_EQ(ReadProfileText(path, "c", "k", ""), "中");
  WriteProfileText(path, "c", "n", "€");
  EXPECT_EQ(ReadProfileText(path, "c", "n", ""), "€");
  EXPECT_EQ(ReadProfileText(path, "c", "k", ""), "中");
  EXPECT_EQ(test::ReadBytes(path).substr(0, 2), "\xFF\xFE");
}

// The profile functions know UTF-16's byte-order marks but not UTF-8's: the mark is three ANSI
// characters in front of the first line, so a section header there is not found, and a later
// section of the same name is. A write keeps the mark's bytes where they were.
TEST(ProfileIniContract, AUtf8MarkHidesTheHeaderOnTheFirstLine) {
  test::ScratchDrive drive;
  const std::string path = drive.Folder() + "mark.ini";
  test::WriteBytes(path, "\xEF\xBB\xBF[config]\r\ninstallType=2\r\n[other]\r\nk=v\r\n");
#ifdef _WIN32
  // Wine reads the mark as UTF-8's, as Windows itself does not.
  if (ReadProfileText(path, "config", "installType", "DEF") == "2") {
    RZ_SKIP() << "this system's profile functions skip a UTF-8 mark (Wine)";
  }
#endif
  EXPECT_EQ(ReadProfileText(path, "config", "installType", "DEF"), "DEF");
  EXPECT_EQ(ReadProfileText(path, "other", "k", "DEF"), "v");
  WriteProfileText(path, "other", "k", "w");
  EXPECT_EQ(test::ReadBytes(path), "\xEF\xBB\xBF[config]\r\ninstallType=2\r\n[other]\r\nk=w\r\n");
}

TEST(ProfileIniContract, AWriteWithoutItsFolderFails) {
  test::ScratchDrive drive;
  EXPECT_THROW(WriteProfileText(drive.Folder() + "nofolder\\x.ini", "a", "b", "c"), OsError);
}

}  // namespace
}  // namespace rz::platform
