#include "core/number_format.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rz {
namespace {

TEST(FormatNumber, WritesTheShortestTextWithTheRegionalSeparator) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.91, "0,91"},
      {2.5, "2,5"},
      {3, "3"},
      {0, "0"},
      {-1.5, "-1,5"},
      {0.1 + 0.2, "0,3"},  // 15 significant digits hide the binary noise
      {100, "100"},
      {0.00001, "0,00001"},  // the last value written without an exponent
      {0.000001, "1E-6"},
      {0.00000015, "1,5E-7"},
      {123456789012345.0, "123456789012345"},  // 15 integer digits: still plain
      {1234567890123456.0, "1,23456789012346E15"},
      {1e20, "1E20"},
      {2.0 / 3.0, "0,666666666666667"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatNumber(c.value, ","), c.text) << c.value;
  }
  EXPECT_EQ(FormatNumber(2.5, "."), "2.5");
}

TEST(ParseNumber, AcceptsOnlyTheRegionalForm) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"0,91", 0.91},
      {" 2,5 ", 2.5},
      {"-1,5E3", -1500.0},
      {"1,5e-2", 0.015},
      {",5", 0.5},
      {"5,", 5.0},
      {"+3", 3.0},
      {"0.91", std::nullopt},
      {"1.000,5", std::nullopt},
      {"1E", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {",", std::nullopt},
      {"2,5x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = ParseNumber(c.text, ",");
    ASSERT_EQ(parsed.has_value(), c.value.has_value()) << "'" << c.text << "'";
    if (parsed) {
      EXPECT_DOUBLE_EQ(*parsed, *c.value) << c.text;
    }
  }
}

TEST(ParseNumber, ReadsBackWhatFormatNumberWrites) {
  for (const double value : {0.91, 2.5, 3.0, -7.25, 1e-6, 1.5e-7, 1234567890123456.0, 1e20}) {
    const auto parsed = ParseNumber(FormatNumber(value, ","), ",");
    ASSERT_TRUE(parsed.has_value()) << value;
    EXPECT_NEAR(*parsed, value, std::fabs(value) * 1e-14) << value;
  }
}

TEST(ParseInteger, ReadsDecimalAndHexadecimal) {
  const struct {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"3", 3},
      {"-7", -7},
      {"+4", 4},
      {"0x3", 3},
      {"0X1f", 31},
      {"0xFFFFFFFF", -1},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"3.0", std::nullopt},
      {"0x1FFFFFFFF", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInteger(c.text), c.value) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace rz

#include "core/digits.h"

namespace rz {
namespace {

TEST(SomenteDigitos, KeepsOnlyDigitsInOrder) {
  EXPECT_EQ(SomenteDigitos("12.345.678/0001-90"), "12345678000190");
  EXPECT_EQ(SomenteDigitos("01310-100"), "01310100");
  EXPECT_EQ(SomenteDigitos("abc"), "");
  EXPECT_EQ(SomenteDigitos("１2"), "2");  // only "0" to "9" count
}

}  // namespace
}  // namespace rz
