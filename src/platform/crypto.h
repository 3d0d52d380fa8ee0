#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Digests and the signature check: OpenSSL's libcrypto on posix, CNG (bcrypt) on Windows.
// Failures of the library throw OsError with its own message.
namespace rz::platform {

using Md5Digest = std::array<std::uint8_t, 16>;
using Sha256Digest = std::array<std::uint8_t, 32>;

Md5Digest Md5(std::string_view bytes);
Sha256Digest Sha256(std::string_view bytes);

// The SHA-256 of a file named by a Windows path, read piece by piece so that a file of hundreds
// of megabytes costs no more memory than a small one. A file that cannot be opened or read
// throws OsError.
Sha256Digest Sha256OfFile(const std::string& path);

// The formats a vendor produces with the openssl command line and both libraries take as they
// are: the public key as the uncompressed P-256 point (0x04, X, Y: 65 bytes, the last 65 bytes
// of `openssl ec -pubout -outform DER`), the signature as r and s of 32 bytes each (IEEE P1363;
// the DER signature of `openssl dgst -sha256 -sign` with its two integers written out).
inline constexpr std::size_t kP256PublicKeySize = 65;
inline constexpr std::size_t kP256SignatureSize = 64;

// Whether signature is a valid ECDSA P-256 signature over the SHA-256 of data by publicKey.
// A signature of any other size than 64 bytes is simply not valid: false, as for a wrong one. A
// public key not in the form above throws OsError; so does a point off the curve where the
// library checks it on import (OpenSSL and Windows do), and nothing verifies against it anyway.
bool VerifyP256Signature(std::string_view data, std::string_view publicKey,
                         std::string_view signature);

}  // namespace rz::platform
