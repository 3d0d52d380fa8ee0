#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What the vendor's tools need to keep passwords and sessions: random bytes from the system's
// generator, a slow salted derivation of a password, and a comparison whose time does not tell
// where two values differ. OpenSSL's libcrypto; the vendor's tools run on posix alone. Failures
// throw OsError.
namespace rz::platform::posix {

std::string RandomBytes(size_t count);

// PBKDF2 with HMAC-SHA-256: length bytes derived from the password and the salt.
std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         size_t length);

bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace rz::platform::posix
