/*
 * Computes MD5 and SHA-256 digests and verifies ECDSA P-256 signatures through OpenSSL's EVP
 * interface. Digests of memory and of files share the same start, add and finish steps, a file
 * being fed in by chunks. Verification turns the raw key point into an EVP_PKEY and the raw
 * signature into DER before OpenSSL hashes the data and checks it. Failing OpenSSL calls go to
 * ThrowOpenSslError, and the contexts, keys and numbers are held by unique_ptr so that those exits
 * free them.
 */
#include "platform/crypto.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/os_error.h"
#include "platform/pinned_file.h"
#include "platform/posix/host_path.h"
#include "platform/posix/openssl_error.h"
#include "platform/posix/unique_fd.h"

namespace rz::platform {
namespace {

using posix::ThrowOpenSslError;

// These deleters are stateless types, so a unique_ptr using one is no larger than the bare
// pointer.
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyContextFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct NumberFree {
  void operator()(BIGNUM* number) const { BN_free(number); }
};
struct SignatureFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct OpenSslFree {
  void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

DigestContext StartDigest(const EVP_MD* algorithm, const char* name) {
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) {
    ThrowOpenSslError(name);
  }
  return context;
}

void AddToDigest(EVP_MD_CTX* context, std::string_view bytes, const char* name) {
  if (EVP_DigestUpdate(context, bytes.data(), bytes.size()) != 1) ThrowOpenSslError(name);
}

// N must be the digest size of the algorithm the context was started with: OpenSSL writes its full
// digest into the array before length can be compared with N.
template <size_t N>
std::array<std::uint8_t, N> FinishDigest(EVP_MD_CTX* context, const char* name) {
  std::array<std::uint8_t, N> digest{};
  unsigned length = 0;
  if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != N) {
    ThrowOpenSslError(name);
  }
  return digest;
}

template <size_t N>
std::array<std::uint8_t, N> DigestOf(const EVP_MD* algorithm, std::string_view bytes,
                                     const char* name) {
  const DigestContext context = StartDigest(algorithm, name);
  AddToDigest(context.get(), bytes, name);
  return FinishDigest<N>(context.get(), name);
}

std::unique_ptr<EVP_PKEY, KeyFree> P256PublicKey(std::string_view point) {
  // The size is tested first, so front() is not reached on an empty view. The 65 bytes are the
  // marker 0x04, then 32 bytes of x and 32 of y.
  if (point.size() != kP256PublicKeySize || point.front() != '\x04') {
    throw OsError("The public key is not an uncompressed P-256 point of 65 bytes");
  }
  // The parameters take non-const pointers and do not copy what they point to, so the group name
  // and the point sit in local buffers that outlive the import below.
  char group[] = "prime256v1";
  std::string octets(point);
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()),
      OSSL_PARAM_construct_end()};
  const std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  // The import checks that the point lies on the curve.
  if (!context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY,
                        const_cast<OSSL_PARAM*>(params)) != 1) {
    ThrowOpenSslError("P-256 public key");
  }
  return std::unique_ptr<EVP_PKEY, KeyFree>(key);
}

// r and s as the DER structure that OpenSSL's verification takes.
std::string DerSignature(std::string_view signature) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(signature.data());
  // The signature is r followed by s, both big-endian and equally long: of 64 bytes, 0 to 31 are r
  // and 32 to 63 are s. VerifyP256Signature checks the size before calling.
  const size_t half = signature.size() / 2;
  std::unique_ptr<BIGNUM, NumberFree> r(BN_bin2bn(bytes, static_cast<int>(half), nullptr));
  std::unique_ptr<BIGNUM, NumberFree> s(BN_bin2bn(bytes + half, static_cast<int>(half), nullptr));
  const std::unique_ptr<ECDSA_SIG, SignatureFree> pair(ECDSA_SIG_new());
  // ECDSA_SIG_set0 takes ownership only when it succeeds, so until then r and s stay with their
  // unique_ptrs; releasing them earlier would leak them on failure, and not releasing them
  // afterwards would free them twice.
  if (!r || !s || !pair || ECDSA_SIG_set0(pair.get(), r.get(), s.get()) != 1) {
    ThrowOpenSslError("ECDSA signature");
  }
  // The pair owns both numbers now.
  r.release();
  s.release();
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer itself, which must go back through
  // OPENSSL_free. DER is of variable length, as leading zeros are dropped and a zero byte is put
  // before a number whose top bit is set.
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(pair.get(), &der);
  const std::unique_ptr<unsigned char, OpenSslFree> owned(der);
  if (length <= 0) ThrowOpenSslError("ECDSA signature");
  return std::string(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
}

}  // namespace

Md5Digest Md5(std::string_view bytes) { return DigestOf<16>(EVP_md5(), bytes, "MD5"); }

Sha256Digest Sha256(std::string_view bytes) { return DigestOf<32>(EVP_sha256(), bytes, "SHA-256"); }

namespace {

// The SHA-256 of an open file's whole content, read with pread so that the file's own position
// is left alone.
Sha256Digest Sha256OfDescriptor(int fd, const std::string& shown) {
  const DigestContext context = StartDigest(EVP_sha256(), "SHA-256");
  char chunk[1 << 16];
  off_t offset = 0;
  for (;;) {
    // The offset moves on only by what was really read, so a short read continues where it ended
    // and an interrupted one is repeated at the same place.
    const ssize_t got = ::pread(fd, chunk, sizeof chunk, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw OsError(std::string(std::strerror(errno)) + " (" + shown + ")");
    }
    // Zero bytes mean the end of the file; an empty file thus gives the digest of no bytes.
    if (got == 0) break;
    offset += got;
    AddToDigest(context.get(), std::string_view(chunk, static_cast<size_t>(got)), "SHA-256");
  }
  return FinishDigest<32>(context.get(), "SHA-256");
}

}  // namespace

Sha256Digest Sha256OfFile(const std::string& path) {
  const posix::UniqueFd file(::open(posix::HostPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) throw OsError(std::string(std::strerror(errno)) + " (" + path + ")");
  return Sha256OfDescriptor(file.get(), path);
}

// Here rather than beside the rest of the pinned file: the digests are this file's concern.
Sha256Digest PinnedFile::Sha256() const {
  return Sha256OfDescriptor(static_cast<int>(Native()), Path());
}

bool VerifyP256Signature(std::string_view data, std::string_view publicKey,
                         std::string_view signature) {
  // The key is read before the signature's size is looked at, so a malformed key throws even when
  // the signature would be turned down anyway.
  const auto key = P256PublicKey(publicKey);
  if (signature.size() != kP256SignatureSize) return false;
  const std::string der = DerSignature(signature);
  const DigestContext context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    ThrowOpenSslError("ECDSA verification");
  }
  // 1 means the signature matches and 0 that it does not; a negative result is a failure of the
  // check itself and throws instead of counting as a mismatch.
  const int verified = EVP_DigestVerify(
      context.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
      reinterpret_cast<const unsigned char*>(data.data()), data.size());
  if (verified < 0) ThrowOpenSslError("ECDSA verification");
  // A wrong signature leaves its reason in the queue as well.
  ERR_clear_error();
  return verified == 1;
}

}  // namespace rz::platform
