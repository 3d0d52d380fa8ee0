/*
 * Computes MD5 and SHA-256 digests and checks ECDSA P-256 signatures through Windows CNG. A digest
 * runs through a Hash, which is created, fed by Add as often as needed and ended by one Finish.
 * Files are fed to it block by block from an open handle. The signature check imports the public
 * key, hashes the data and lets CNG compare that digest with the signature. A failing CNG call
 * ends in an OsError, while a signature that does not match is an ordinary false.
 */
#include "platform/crypto.h"

#include <windows.h>
// windows.h first: bcrypt.h builds on its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os_error.h"
#include "platform/pinned_file.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::ThrowLastError;
using win32::UniqueHandle;
using win32::Wide;

// What BCryptVerifySignature answers for a signature that does not match (ntstatus.h cannot be
// included beside windows.h without redefining half of it).
constexpr NTSTATUS kInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);

// CNG reports NTSTATUS codes, whose texts live in ntdll's message table, not the system's.
[[noreturn]] void ThrowStatus(NTSTATUS status, const std::string& what) {
  wchar_t* buffer = nullptr;
  // Without FORMAT_MESSAGE_IGNORE_INSERTS, texts holding placeholders such as %1 would need
  // arguments that are not given here. The system allocates the buffer, so it has to go back
  // through LocalFree.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"ntdll.dll"), static_cast<DWORD>(status), 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) message = Narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  // System texts end in a line break, which would split the message before the parenthesis added
  // below.
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  if (message.empty()) message = std::string("Status ") + code + ".";
  throw OsError(message + " (" + what + ", " + code + ")");
}

void Check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) ThrowStatus(status, what);
}

class AlgorithmProvider {
 public:
  explicit AlgorithmProvider(const wchar_t* algorithm) {
    Check(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0),
          "BCryptOpenAlgorithmProvider");
  }
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  ~AlgorithmProvider() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

// A digest in progress; the provider outlives it, as CNG requires.
class Hash {
 public:
  explicit Hash(const wchar_t* algorithm) : provider_(algorithm) {
    // If this throws, the destructor of Hash does not run, but provider_ is already complete and
    // still gets closed.
    Check(BCryptCreateHash(provider_.get(), &handle_, nullptr, 0, nullptr, 0, 0),
          "BCryptCreateHash");
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }

  void Add(std::string_view bytes) {
    // BCryptHashData takes at most 4 GB at once.
    while (!bytes.empty()) {
      // The length parameter is a 32-bit ULONG, so long input goes in pieces of at most 1 GB: 2.5
      // GB takes three rounds.
      const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
      Check(BCryptHashData(handle_, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                           chunk, 0),
            "BCryptHashData");
      bytes.remove_prefix(chunk);
    }
  }

  template <size_t N>
  std::array<std::uint8_t, N> Finish() {
    // N has to be the algorithm's digest length, 16 for MD5 and 32 for SHA-256. The hash was not
    // created as reusable, so neither Add nor Finish may follow.
    std::array<std::uint8_t, N> digest{};
    Check(BCryptFinishHash(handle_, digest.data(), static_cast<ULONG>(N), 0), "BCryptFinishHash");
    return digest;
  }

 private:
  // The destructor's body destroys the hash before the members are destroyed, so the provider is
  // closed last.
  AlgorithmProvider provider_;
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

class PublicKey {
 public:
  // The blob is taken by value because CNG wants a pointer to bytes that are not const.
  PublicKey(const AlgorithmProvider& provider, std::vector<UCHAR> blob) {
    Check(BCryptImportKeyPair(provider.get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle_, blob.data(),
                              static_cast<ULONG>(blob.size()), 0),
          "P-256 public key");
  }
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;
  ~PublicKey() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
  }
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The uncompressed point as CNG's public key blob: a header, then X and Y.
std::vector<UCHAR> PublicKeyBlob(std::string_view point) {
  // The 65 bytes are the marker 0x04, 32 bytes of X and 32 of Y. The size is tested first, so
  // front() is not reached on an empty view.
  if (point.size() != kP256PublicKeySize || point.front() != '\x04') {
    throw OsError("The public key is not an uncompressed P-256 point of 65 bytes");
  }
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  header.cbKey = 32;
  // 8 bytes of header and 64 of coordinates make 72; the copy below skips the marker byte, which
  // CNG's format does not have.
  std::vector<UCHAR> blob(sizeof header + 64);
  std::memcpy(blob.data(), &header, sizeof header);
  std::memcpy(blob.data() + sizeof header, point.data() + 1, 64);
  return blob;
}

}  // namespace

Md5Digest Md5(std::string_view bytes) {
  Hash hash(BCRYPT_MD5_ALGORITHM);
  hash.Add(bytes);
  return hash.Finish<16>();
}

Sha256Digest Sha256(std::string_view bytes) {
  Hash hash(BCRYPT_SHA256_ALGORITHM);
  hash.Add(bytes);
  return hash.Finish<32>();
}

namespace {

// The SHA-256 of an open file's whole content, read at explicit offsets so that the handle's own
// position does not matter.
Sha256Digest Sha256OfHandle(HANDLE file, const std::string& shown) {
  Hash hash(BCRYPT_SHA256_ALGORITHM);
  std::string chunk(1 << 16, '\0');
  unsigned long long offset = 0;
  for (;;) {
    // The 64-bit offset is split into two halves: 0x100010000 becomes OffsetHigh 1 and Offset
    // 0x10000.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, &at)) {
      // With an explicit offset, a read at the end of the file can fail with this code instead of
      // succeeding with 0 bytes, so both count as the end.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      ThrowLastError(shown);
    }
    if (got == 0) break;
    offset += got;
    hash.Add(std::string_view(chunk.data(), got));
  }
  return hash.Finish<32>();
}

}  // namespace

Sha256Digest Sha256OfFile(const std::string& path) {
  // Sharing writes lets a file be hashed that another program holds open for writing; otherwise
  // the open would fail.
  const UniqueHandle file(CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) ThrowLastError(path);
  return Sha256OfHandle(file.get(), path);
}

// Here rather than beside the rest of the pinned file: the digests are this file's concern.
Sha256Digest PinnedFile::Sha256() const {
  return Sha256OfHandle(reinterpret_cast<HANDLE>(Native()), Path());
}

bool VerifyP256Signature(std::string_view data, std::string_view publicKey,
                         std::string_view signature) {
  const AlgorithmProvider provider(BCRYPT_ECDSA_P256_ALGORITHM);
  // The key is built before the signature is looked at, so a malformed key throws even when the
  // signature's length is wrong too. The provider is declared first and therefore closed after the
  // key.
  const PublicKey key(provider, PublicKeyBlob(publicKey));
  if (signature.size() != kP256SignatureSize) return false;
  Sha256Digest digest = Sha256(data);
  std::string copy(signature);
  const NTSTATUS status = BCryptVerifySignature(
      key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
      reinterpret_cast<PUCHAR>(copy.data()), static_cast<ULONG>(copy.size()), 0);
  // Only this status means a mismatch. Other failures throw, so that a check that could not be
  // carried out is not taken for a bad signature.
  if (status == kInvalidSignature) return false;
  Check(status, "BCryptVerifySignature");
  return true;
}

}  // namespace rz::platform
