// The program's own path, regional formats, the ANSI code page and the environment, on both
// platforms. The test runs with LC_ALL=pt_BR.UTF-8 (under Wine that makes the user locale
// Brazilian Portuguese).
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/program.h"
#include "platform/regional.h"

namespace rz::platform {
namespace {

TEST(SystemContract, ProgramPathIsAWindowsPathOfThisProgram) {
  const std::string path = ProgramPath();
  const std::string folder = ProgramFolder();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path[1], ':');
  EXPECT_EQ(path[2], '\\');
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  EXPECT_NE(path.find("rz_platform_tests"), std::string::npos);
}

TEST(SystemContract, BrazilianRegionalFormats) {
  const RegionalFormats formats = UserRegionalFormats();
  EXPECT_EQ(formats.decimalSeparator, ",");
  EXPECT_EQ(formats.dateSeparator, "/");
  EXPECT_EQ(formats.timeSeparator, ":");
}

TEST(SystemContract, AnsiCodePageIsWindows1252) {
  EXPECT_EQ(AnsiCodePage(), 1252u);
  EXPECT_EQ(AnsiToUtf8("Jo\xE3o \x80 \x93x\x94"), "João € “x”");
  EXPECT_EQ(Utf8ToAnsi("Município € “x”"), "Munic\xEDpio \x80 \x93x\x94");
  EXPECT_EQ(Utf8ToAnsi("中"), "?");
  EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi("ação")), "ação");
}

TEST(SystemContract, EnvironmentValues) {
  EXPECT_TRUE(EnvironmentValue("LC_ALL").has_value());
  EXPECT_FALSE(EnvironmentValue("RIZUVIVA_SURELY_NOT_SET").has_value());
}

}  // namespace
}  // namespace rz::platform
