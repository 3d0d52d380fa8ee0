#include "desk/password_hash.h"

#include <charconv>
#include <optional>
#include <vector>

#include "desk/hex.h"
#include "platform/posix/password_crypto.h"

namespace rz::desk {
namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// OWASP's figure for PBKDF2-HMAC-SHA-256 (2023): a login costs a fraction of a second here, a
// guess costs an attacker as much.
constexpr unsigned kIterations = 600000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kKeyBytes = 32;
// What a stored hash may ask for: far above today's figure, far below a login that never ends.
constexpr unsigned kMaxIterations = 10000000;

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

std::string HashPassword(std::string_view password) {
  const std::string salt = platform::posix::RandomBytes(kSaltBytes);
  const std::string key = platform::posix::Pbkdf2Sha256(password, salt, kIterations, kKeyBytes);
  return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + Hex(salt) + "$" +
         Hex(key);
}

bool PasswordMatches(std::string_view password, std::string_view stored) {
  const std::vector<std::string_view> parts = Split(stored, '$');
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  unsigned iterations = 0;
  const auto [end, error] =
      std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  if (error != std::errc() || end != parts[1].data() + parts[1].size() || iterations == 0 ||
      iterations > kMaxIterations) {
    return false;
  }
  const std::optional<std::string> salt = Unhex(parts[2]);
  const std::optional<std::string> key = Unhex(parts[3]);
  if (!salt || !key || salt->empty() || key->empty()) return false;
  const std::string derived =
      platform::posix::Pbkdf2Sha256(password, *salt, iterations, key->size());
  return platform::posix::ConstantTimeEqual(derived, *key);
}

}  // namespace rz::desk
