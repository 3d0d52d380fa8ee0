#include "support/release_signing.h"

#include <map>
#include <memory>
#include <stdexcept>

#include "core/layout.h"
#include "core/path_text.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/scratch_drive.h"
#include "test_paths.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: bcrypt.h builds on its types.
#include <bcrypt.h>

#include <cstring>
#else
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#endif

namespace rz::test {
namespace {

// Joins with "/" and leaves the turning of slashes to OnDriveZ: a folder "/b/sign" and the name
// "test-key.hex" give "Z:\b\sign\test-key.hex". A name that already has "\" in it passes through
// unchanged.
std::string SigningFile(const std::string& name) {
  return OnDriveZ(std::string(RZ_TEST_SIGNING_DIR) + "/" + name);
}

// Cuts at the end only; blanks in front stay. A line break at the end of a key file would
// otherwise count as part of the key's hex digits.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    // char may be signed, and a negative value shifted right would index before the table. As
    // unsigned, 0xAF gives 'a' and then 'f'.
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::vector<std::string> ManifestLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = bytes.find("\r\n"); end != std::string::npos; end = bytes.find("\r\n", start)) {
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The path of a manifest line: what follows the digest and the size.
std::string EntryPath(const std::string& line) {
  // Looks for the second blank only, so a path may hold blanks itself: in "ab12 340 PDV\my
  // file.exe" the blanks are at 4 and 8, and the path starts at 9. With fewer than two blanks npos
  // + 1 wraps to 0 and the whole line comes back.
  return line.substr(line.find(' ', line.find(' ') + 1) + 1);
}

// Compares without regard to the case of ASCII letters. Searching backwards from position 0 can
// match at the start only. The folder needs its trailing "\", or a sibling whose name begins the
// same would match too.
bool Under(const std::string& path, const std::string& folder) {
  return UpperAsciiLetters(path).rfind(UpperAsciiLetters(folder), 0) == 0;
}

#ifdef _WIN32
// Takes two digits at a time, so "04ff" gives the bytes 04 and FF; an odd last digit is dropped.
// Sign checks the resulting sizes before it uses them.
std::string Unhex(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Turns a failed status into an exception, so that the handles already held by a unique_ptr are
// released on the way out.
void Check(NTSTATUS status, const char* what) {
  if (!BCRYPT_SUCCESS(status)) throw std::runtime_error(std::string("CNG: ") + what);
}

// CNG handles are plain void pointers, so a unique_ptr of void with this deleter can own one.
struct ProviderClose {
  void operator()(void* handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
};
struct KeyDestroy {
  void operator()(void* handle) const { BCryptDestroyKey(handle); }
};

// CNG signs a digest and not the data, so the SHA-256 is taken here first. Its ECDSA signature is
// already r || s and needs no repacking, unlike that of the OpenSSL body.
std::string Sign(std::string_view data) {
  const std::string point = Unhex(ReleasePublicKey());
  const std::string scalar = Unhex(Trimmed(platform::ReadFileBytes(SigningFile("test-key.d.hex"))));
  // The public key is an uncompressed point: one format byte, 32 bytes of X and 32 of Y, 65 in
  // all. An empty public key is refused here, before anything is copied out of it.
  if (point.size() != 65 || scalar.size() != 32) throw std::runtime_error("no test key");
  BCRYPT_ALG_HANDLE rawProvider = nullptr;
  Check(BCryptOpenAlgorithmProvider(&rawProvider, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0),
        "provider");
  // Takes ownership only after Check has passed, so the deleter never gets the handle of a failed
  // open. The same holds for the key below.
  const std::unique_ptr<void, ProviderClose> provider(rawProvider);
  // CNG's private key blob: a header, X, Y, then the private scalar d.
  BCRYPT_ECCKEY_BLOB header{};
  header.dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
  header.cbKey = 32;
  // 96 is three parts of 32 bytes: X, Y and d, packed behind the header without gaps.
  std::vector<UCHAR> blob(sizeof header + 96);
  std::memcpy(blob.data(), &header, sizeof header);
  // The + 1 skips the point's format byte, which the blob has no place for.
  std::memcpy(blob.data() + sizeof header, point.data() + 1, 64);
  std::memcpy(blob.data() + sizeof header + 64, scalar.data(), 32);
  BCRYPT_KEY_HANDLE rawKey = nullptr;
  Check(BCryptImportKeyPair(provider.get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, &rawKey, blob.data(),
                            static_cast<ULONG>(blob.size()), 0),
        "private key");
  // Declared after provider, so the key is destroyed before the provider it was imported through
  // is closed.
  const std::unique_ptr<void, KeyDestroy> key(rawKey);
  platform::Sha256Digest digest = platform::Sha256(data);
  std::string signature(64, '\0');
  ULONG written = 0;
  Check(BCryptSignHash(key.get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                       reinterpret_cast<UCHAR*>(signature.data()),
                       static_cast<ULONG>(signature.size()), &written, 0),
        "signature");
  if (written != 64) throw std::runtime_error("CNG: signature size");
  return signature;
}
#else
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct SignatureFree {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

// EVP_DigestSign hashes and signs in one go but returns the signature in DER, whose length varies
// with r and s. The second half unpacks it into the fixed 64 bytes that the manifests use.
std::string Sign(std::string_view data) {
  const std::string pem = platform::ReadFileBytes(SigningFile("test-key.pem"));
  // The BIO reads from pem's memory without copying it, so pem has to outlive it.
  const std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  // A failed BIO becomes a null key here, so that the one check below covers both.
  const std::unique_ptr<EVP_PKEY, KeyFree> key(
      bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  const std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!key || !context ||
      EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    throw std::runtime_error("OpenSSL: test key");
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  size_t size = 0;
  // With no buffer this call only asks for the largest size the signature can have. The second
  // call sets size to the real length, which may be less; the DER is therefore read by size and
  // not by der.size().
  if (EVP_DigestSign(context.get(), nullptr, &size, bytes, data.size()) != 1) {
    throw std::runtime_error("OpenSSL: signature size");
  }
  std::string der(size, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &size, bytes,
                     data.size()) != 1) {
    throw std::runtime_error("OpenSSL: signature");
  }
  // d2i_ECDSA_SIG moves the pointer it is given, so it gets one of its own.
  const auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<ECDSA_SIG, SignatureFree> pair(
      d2i_ECDSA_SIG(nullptr, &start, static_cast<long>(size)));
  if (!pair) throw std::runtime_error("OpenSSL: DER signature");
  std::string signature(64, '\0');
  auto* out = reinterpret_cast<unsigned char*>(signature.data());
  // A number with leading zero bytes is shorter than 32 bytes, and the padding puts the zeros back
  // in front: an r of 31 bytes is written as 00 and those 31. So r always fills the first half and
  // s the second.
  BN_bn2binpad(ECDSA_SIG_get0_r(pair.get()), out, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(pair.get()), out + 32, 32);
  return signature;
}
#endif

// The lines of the current format that bind a manifest to its release.
bool IsBindingLine(const std::string& line) {
  return line.rfind("VERSAO ", 0) == 0 || line.rfind("NUMERO ", 0) == 0;
}

}  // namespace

// Looks for the file first, so that an absent key gives an empty string and not a failed read.
std::string ReleasePublicKey() {
  const std::string path = SigningFile("test-key.hex");
  return platform::FileExists(path) ? Trimmed(platform::ReadFileBytes(path)) : std::string();
}

std::string SignedRelease(const std::string& relativePath) {
  return OnDriveZ(RZ_TEST_SIGNED_RELEASE) + "\\" + relativePath;
}

std::string OtherKeyRelease(const std::string& relativePath) {
  return SigningFile("other-release\\" + relativePath);
}

std::string SignWithTestKey(std::string_view data) { return Sign(data); }

// Signs the bytes as they are on disk, so any later change to the manifest needs another call. The
// signature lies beside the manifest as 128 hex digits and CR LF.
void SignManifestFile(const std::string& manifestPath) {
  const std::string signature = SignWithTestKey(platform::ReadFileBytes(manifestPath));
  platform::WriteFileBytes(FolderOf(manifestPath) + "manifesto.sig", Hex(signature) + "\r\n");
}

void InstallSignedFolder(const std::string& releaseFolder, const std::string& target,
                         const std::string& manifestFolder) {
  const std::string source = SignedRelease(releaseFolder + "\\");
  const std::vector<std::string> lines =
      ManifestLines(platform::ReadFileBytes(source + "manifesto.txt"));
  for (size_t i = 1; i < lines.size(); ++i) {
    if (IsBindingLine(lines[i])) continue;
    const std::string path = EntryPath(lines[i]);
    platform::MakeDirectories(FolderOf(target + path));
    platform::CopyFileTo(source + path, target + path, true);
  }
  if (manifestFolder.empty()) return;
  platform::MakeDirectories(manifestFolder);
  for (const char* name : {"manifesto.txt", "manifesto.sig"}) {
    platform::CopyFileTo(source + name, manifestFolder + name, true);
  }
}

void Vouch(const std::string& path, const std::string& channel) {
  // Where the check looks, and the folder the manifest's paths are relative to.
  std::string folder;
  std::string base;
  std::string releaseFolder = channel;
  // The narrower folders are tested before the install root, which would otherwise claim the files
  // below it. The tools folder has a release of its own, so channel is not used for it.
  if (Under(path, kToolsFolder)) {
    folder = KeptManifestFolder(kToolsReleaseFolder);
    base = kToolsFolder;
    releaseFolder = kToolsReleaseFolder;
  } else if (Under(path, kUpdateFolder)) {
    // Here the manifest lies in the same folder that its paths are relative to; in the other cases
    // the two differ.
    folder = base = kUpdateFolder;
  } else if (Under(path, kInstallRoot)) {
    folder = KeptManifestFolder(channel);
    base = kInstallRoot;
  } else {
    throw std::logic_error("no release vouches for a file outside the install root: " + path);
  }
  // Cutting by length keeps the path's own spelling even when its case differs from the folder's:
  // below "C:\Dezodivurov\" the file "c:\dezodivurov\PDV\a.exe" gets the entry "PDV\a.exe".
  VouchIn(path, folder, releaseFolder, path.substr(base.size()));
}

void VouchIn(const std::string& path, const std::string& folder, const std::string& releaseFolder,
             const std::string& relativePath) {
  // A manifest of the earlier format, which binds no version, unless one of the current format
  // lies there: that one keeps its version and number.
  std::string header = "RIZUVIVA-MANIFESTO 1 " + releaseFolder;
  const std::string current = "RIZUVIVA-MANIFESTO 2 " + releaseFolder;
  const std::string manifestPath = folder + "manifesto.txt";

  // The entries vouched for so far, this file's own replaced.
  std::map<std::string, std::string> entries;
  if (platform::FileExists(manifestPath)) {
    const auto lines = ManifestLines(platform::ReadFileBytes(manifestPath));
    if (!lines.empty() && (lines[0] == header || lines[0] == current)) {
      header = lines[0];
      for (size_t i = 1; i < lines.size(); ++i) {
        if (IsBindingLine(lines[i])) {
          header += "\r\n" + lines[i];
        } else {
          entries[UpperAsciiLetters(EntryPath(lines[i]))] = lines[i];
        }
      }
    }
  }
  const platform::Sha256Digest digest = platform::Sha256OfFile(path);
  entries[UpperAsciiLetters(relativePath)] =
      Hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + " " +
      std::to_string(platform::FileSize(path)) + " " + relativePath;

  std::string text = header + "\r\n";
  for (const auto& [key, line] : entries) text += line + "\r\n";
  platform::MakeDirectories(folder);
  platform::WriteFileBytes(manifestPath, text);
  SignManifestFile(manifestPath);
}

}  // namespace rz::test
