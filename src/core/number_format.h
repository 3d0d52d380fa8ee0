#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rz {

// Numbers as the settings file and the backup folder names write them: the shortest decimal
// text with at most 15 significant digits and the regional decimal separator; scientific
// notation ("1E-6", "1,5E20") only below 0.00001 or past 15 integer digits.
std::string FormatNumber(double value, std::string_view decimalSeparator);

// A decimal number with the regional separator, an optional sign and exponent, blanks allowed
// around it; anything else (a thousands separator, a foreign separator) gives nothing.
std::optional<double> ParseNumber(std::string_view text, std::string_view decimalSeparator);

// A count as the release files write it (sizes, manifest numbers): decimal digits only, no sign,
// no leading zero, within 64 bits; nothing for anything else.
std::optional<unsigned long long> ParseDecimalCount(std::string_view text);

// Decimal with an optional sign, or hexadecimal after "0x"/"0X"; outside 32 bits gives nothing.
std::optional<std::int32_t> ParseInteger(std::string_view text);

}  // namespace rz
