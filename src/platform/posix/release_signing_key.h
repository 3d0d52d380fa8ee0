#pragma once

#include <memory>
#include <string>
#include <string_view>

// The vendor's half of the release signature: the P-256 key pair and the signatures of the
// release manifests, in the formats that the launcher's check takes (crypto.h): the public key as
// the 65-byte uncompressed point, a signature as r || s of 32 bytes each. Only the vendor's Linux
// tools sign, so this exists on posix alone. Failures throw OsError with OpenSSL's message.
namespace rz::platform::posix {

class ReleaseSigningKey {
 public:
  // Makes a new key pair and writes its private key to a new file, PEM (PKCS #8) readable by its
  // owner only and on the disk when this returns. An existing file is never replaced.
  static ReleaseSigningKey Generate(const std::string& privateKeyPath);
  // The private key of a PEM file; anything but an unencrypted P-256 key is refused.
  static ReleaseSigningKey Load(const std::string& privateKeyPath);

  ReleaseSigningKey(ReleaseSigningKey&&) noexcept;
  ReleaseSigningKey& operator=(ReleaseSigningKey&&) noexcept;
  ~ReleaseSigningKey();

  // The 65 bytes 0x04, X, Y.
  std::string PublicPoint() const;
  // The 64 bytes r || s of an ECDSA signature over the SHA-256 of data.
  std::string Sign(std::string_view data) const;

 private:
  struct Key;
  explicit ReleaseSigningKey(std::unique_ptr<Key> key);
  std::unique_ptr<Key> key_;
};

}  // namespace rz::platform::posix
