#include "platform/posix/release_signing_key.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/crypto.h"
#include "platform/os_error.h"
#include "platform/posix/openssl_error.h"
#include "platform/posix/owner_only_file.h"
#include "platform/posix/unique_fd.h"

namespace rz::platform::posix {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SignatureFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

using KeyPointer = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPointer = std::unique_ptr<BIO, BioFree>;

// Reads errno itself, so it must directly follow the failed call.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw OsError(std::string(std::strerror(errno)) + " (" + what + ")");
}

// A key whose passphrase would be asked for is refused rather than waiting for a terminal.
int NoPassphrase(char*, int, int, void*) { return -1; }

// OpenSSL reports the P-256 curve under the name "prime256v1", even for a key generated as
// "P-256". The error queue is emptied before the throw so that a failed query here does not turn
// up in the message of a later, unrelated error.
void RequireP256(EVP_PKEY* key, const std::string& path) {
  char group[64] = {};
  size_t length = 0;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC ||
      EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                     &length) != 1 ||
      std::string(group, length) != "prime256v1") {
    ERR_clear_error();
    throw OsError("Not a P-256 key (" + path + ")");
  }
}

void WriteNewPrivateFile(const std::string& path, std::string_view bytes) {
  // O_EXCL makes the open fail when the path exists, so an earlier key cannot be overwritten. The
  // mode is given at creation, which leaves no moment in which others could read the file.
  const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) ThrowErrno(path);
  size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than offered, so the loop goes on from where it stopped.
    const ssize_t done = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (done < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(path);
    }
    written += static_cast<size_t>(done);
  }
  if (::fsync(file.get()) != 0) ThrowErrno(path);
  const size_t slash = path.find_last_of('/');
  // Syncing a file does not make its directory entry durable, so the folder is synced too:
  // "keys/a.pem" gives "keys/", "/a.pem" gives "/" and a bare "a.pem" gives ".". The folder's sync
  // is an extra whose failure is not reported.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.get());
}

}  // namespace

// Keeps the OpenSSL types out of the header.
struct ReleaseSigningKey::Key {
  KeyPointer key;
};

ReleaseSigningKey::ReleaseSigningKey(std::unique_ptr<Key> key) : key_(std::move(key)) {}
ReleaseSigningKey::ReleaseSigningKey(ReleaseSigningKey&&) noexcept = default;
ReleaseSigningKey& ReleaseSigningKey::operator=(ReleaseSigningKey&&) noexcept = default;
ReleaseSigningKey::~ReleaseSigningKey() = default;

ReleaseSigningKey ReleaseSigningKey::Generate(const std::string& privateKeyPath) {
  KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  if (!key) ThrowOpenSslError("P-256 key generation");
  const BioPointer memory(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are passed, so the PEM text is unencrypted, which is the form Load
  // accepts.
  if (!memory || PEM_write_bio_PrivateKey(memory.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                          nullptr) != 1) {
    ThrowOpenSslError("PEM");
  }
  char* pem = nullptr;
  // pem points into the memory BIO's own buffer, so memory must live until the file is written.
  const long length = BIO_get_mem_data(memory.get(), &pem);
  WriteNewPrivateFile(privateKeyPath, std::string_view(pem, static_cast<size_t>(length)));
  return ReleaseSigningKey(std::make_unique<Key>(Key{std::move(key)}));
}

ReleaseSigningKey ReleaseSigningKey::Load(const std::string& privateKeyPath) {
  // Whoever else could read it could sign releases; whoever could write it, swap the vendor's key.
  RequireOwnerOnlyFile(privateKeyPath, "a chave privada");
  const BioPointer file(BIO_new_file(privateKeyPath.c_str(), "r"));
  if (!file) ThrowOpenSslError(privateKeyPath);
  KeyPointer key(PEM_read_bio_PrivateKey(file.get(), nullptr, NoPassphrase, nullptr));
  if (!key) ThrowOpenSslError(privateKeyPath);
  RequireP256(key.get(), privateKeyPath);
  return ReleaseSigningKey(std::make_unique<Key>(Key{std::move(key)}));
}

std::string ReleaseSigningKey::PublicPoint() const {
  // The point as the key holds it; a key read from a file may hold the compressed form.
  if (EVP_PKEY_set_utf8_string_param(key_->key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                     const_cast<char*>("uncompressed")) != 1) {
    ThrowOpenSslError("P-256 public key");
  }
  unsigned char point[kP256PublicKeySize + 1] = {};
  size_t length = 0;
  // A compressed point would be 33 bytes starting with 0x02 or 0x03; the length and the 0x04 in
  // front are checked so that callers get X and Y in full.
  if (EVP_PKEY_get_octet_string_param(key_->key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &length) != 1 ||
      length != kP256PublicKeySize || point[0] != 0x04) {
    ThrowOpenSslError("P-256 public key");
  }
  return std::string(reinterpret_cast<const char*>(point), length);
}

std::string ReleaseSigningKey::Sign(std::string_view data) const {
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->key.get()) != 1) {
    ThrowOpenSslError("ECDSA signature");
  }
  size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Without an output buffer this call gives just the largest size a signature can have. The
  // second call signs and sets length to the size really used, which can be smaller because DER
  // integers vary in length; the parsing below therefore goes by length and not by der.size().
  if (EVP_DigestSign(context.get(), nullptr, &length, bytes, data.size()) != 1) {
    ThrowOpenSslError("ECDSA signature");
  }
  std::string der(length, '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (EVP_DigestSign(context.get(), out, &length, bytes, data.size()) != 1) {
    ThrowOpenSslError("ECDSA signature");
  }
  // r and s of the DER structure, each written out to 32 bytes.
  const unsigned char* cursor = out;
  const std::unique_ptr<ECDSA_SIG, SignatureFree> pair(
      d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
  if (!pair) ThrowOpenSslError("ECDSA signature");
  std::string raw(kP256SignatureSize, '\0');
  auto* target = reinterpret_cast<unsigned char*>(raw.data());
  const int half = static_cast<int>(kP256SignatureSize / 2);
  // Padding with leading zeros keeps s at a fixed place: an r that needs 31 bytes is written as
  // one zero byte and those 31, and s still starts at byte 32. The two numbers belong to pair and
  // are not freed separately.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(pair.get()), target, half) != half ||
      BN_bn2binpad(ECDSA_SIG_get0_s(pair.get()), target + half, half) != half) {
    ThrowOpenSslError("ECDSA signature");
  }
  return raw;
}

}  // namespace rz::platform::posix
