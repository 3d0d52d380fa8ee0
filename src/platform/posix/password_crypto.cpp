/*
 * Wraps libcrypto calls that fill a string sized beforehand, or compare two; a generator or
 * derivation call that does not return 1 becomes an OsError through ThrowOpenSslError.
 */
#include "platform/posix/password_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/os_error.h"
#include "platform/posix/openssl_error.h"

namespace rz::platform::posix {
std::string RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  // A count of zero gives an empty string without a call to the generator.
  if (count > 0 &&
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    ThrowOpenSslError("random bytes");
  }
  return bytes;
}

std::string Pbkdf2Sha256(std::string_view password, std::string_view salt, unsigned iterations,
                         size_t length) {
  std::string derived(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(derived.data())) != 1) {
    ThrowOpenSslError("PBKDF2");
  }
  return derived;
}

// The sizes are compared first, since CRYPTO_memcmp reads a.size() bytes from both: 32 bytes
// against 31 is false with no byte read.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace rz::platform::posix
