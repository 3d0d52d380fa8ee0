#pragma once

#include <string>
#include <string_view>

namespace rz {

// Keeps the characters "0" to "9" of a text, in order (CNPJ and CEP values).
inline std::string SomenteDigitos(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits.push_back(c);
  }
  return digits;
}

}  // namespace rz
