#include "core/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rz {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string FormatNumber(double value, std::string_view decimalSeparator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Negative zero compares equal to zero as well, so "-0" is never written.
  if (value == 0) return "0";

  // 15 significant digits, correctly rounded: "d.dddddddddddddde+XX".
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
  const std::string scientific = buffer;
  // Position 1 holds the decimal point and is skipped: 2.5 prints as "2.50000000000000e+00" and
  // leaves "25" with exponent 0 after the trim below.
  std::string digits = scientific.substr(0, 1) + scientific.substr(2, 14);
  const int exponent = std::atoi(scientific.c_str() + scientific.find('e') + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = value < 0 ? "-" : "";
  // The exponent is taken after rounding, so 999999999999999.9 has already become 1 with exponent
  // 15 and is written "1E15".
  if (exponent < -5 || exponent >= 15) {
    text += digits.substr(0, 1);
    if (digits.size() > 1) text += std::string(decimalSeparator) + digits.substr(1);
    text += "E" + std::to_string(exponent);
    return text;
  }
  // For 0.05 the digits are "5" and the exponent -2, so one zero goes between separator and
  // digits.
  if (exponent < 0) {
    text += "0" + std::string(decimalSeparator) +
            std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    return text;
  }
  const size_t integerDigits = static_cast<size_t>(exponent) + 1;
  // Trimmed zeros come back here: 1200 has digits "12" and exponent 3, so two zeros fill its four
  // integer places.
  if (digits.size() <= integerDigits) {
    text += digits + std::string(integerDigits - digits.size(), '0');
  } else {
    text += digits.substr(0, integerDigits) + std::string(decimalSeparator) +
            digits.substr(integerDigits);
  }
  return text;
}

std::optional<double> ParseNumber(std::string_view text, std::string_view decimalSeparator) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);

  // Rebuilt in the C form that from_chars reads, while checking the regional grammar.
  std::string plain;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    // A leading "+" is dropped because from_chars does not accept one.
    if (text[i] == '-') plain += '-';
    ++i;
  }
  size_t mantissaDigits = 0;
  while (i < text.size() && IsDigit(text[i])) plain += text[i++], ++mantissaDigits;
  // An empty separator would match at any position, so it is ruled out first.
  if (!decimalSeparator.empty() && text.substr(i, decimalSeparator.size()) == decimalSeparator) {
    plain += '.';
    i += decimalSeparator.size();
    while (i < text.size() && IsDigit(text[i])) plain += text[i++], ++mantissaDigits;
  }
  // "5," and ",5" pass, a lone separator does not.
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    size_t exponentDigits = 0;
    while (i < text.size() && IsDigit(text[i])) plain += text[i++], ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A well-formed number beyond the range of double, such as "1E999", ends here.
  if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string_view digits = text.substr(i);
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  if (digits.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // Parsing into an unsigned type refuses a second sign, as in "--5".
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (base == 16) {
    // Eight hexadecimal digits fill the 32 bits, sign bit included ("0xFFFFFFFF" is -1).
    if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    const auto bits = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    // Negated as unsigned, since the lowest 32-bit value has no positive counterpart;
    // "-0xFFFFFFFF" gives 1.
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(bits)) : bits;
  }
  if (negative) {
    // The negative side reaches one further, to -2147483648, hence the 64-bit negation.
    if (magnitude > 2147483648ull) return std::nullopt;
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  }
  if (magnitude > 2147483647ull) return std::nullopt;
  return static_cast<std::int32_t>(magnitude);
}

std::optional<unsigned long long> ParseDecimalCount(std::string_view text) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  unsigned long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (~0ull - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace rz
