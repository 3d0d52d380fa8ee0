// Digests and the signature check against OpenSSL here and CNG under Wine. The signatures are
// fixtures made once with the openssl command line (tests/fixtures/signature/make-fixtures.sh,
// test keys only), in the formats a release is signed with.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/files.h"
#include "platform/os_error.h"
#include "support/scratch_drive.h"
#include "test_paths.h"

namespace rz::platform {
namespace {

// Writes two lowercase digits per byte, high half first, so 0xD4 gives "d4". N is deduced from the
// digest, which lets one helper serve both MD5 and SHA-256.
template <size_t N>
std::string Hex(const std::array<std::uint8_t, N>& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

// Reads two digits per byte, so "04a1" gives the bytes 0x04 and 0xA1. A single digit left at the
// end is dropped, and a pair that does not start as a number makes stoi throw.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The fixtures by their Windows name: drive Z is the host's root under Wine and on posix alike.
std::string Fixture(const std::string& name) {
  std::string path = "Z:" RZ_TEST_FIXTURES_DIR "/signature/" + name;
  std::replace(path.begin(), path.end(), '/', '\\');
  return ReadFileBytes(path);
}

// The line end is stripped before decoding, because a trailing "\r\n" would reach stoi as a pair
// and throw.
std::string PublicKey(const std::string& name) {
  std::string hex = Fixture(name);
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
  return Unhex(hex);
}

TEST(CryptoContract, KnownDigests) {
  const struct {
    std::string input;
    const char* md5;
    const char* sha256;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Md5(c.input)), c.md5) << c.input.size() << " bytes";
    EXPECT_EQ(Hex(Sha256(c.input)), c.sha256) << c.input.size() << " bytes";
  }
}

TEST(CryptoContract, FileDigestIsTheDigestOfItsBytes) {
  const test::ScratchDrive drive;
  // Three megabytes and a few bytes: many reads, the last one short.
  std::string contents(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < contents.size(); ++i) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 and byte 256
    // is 1. It repeats after 251 * 256 = 64256 bytes, so neighbouring blocks whose size is a power
    // of two differ, and a block read twice or skipped would change the digest.
    contents[i] = static_cast<char>((i * 7 + i / 251) % 256);
  }
  const std::string path = drive.Folder() + "Big File.bin";
  WriteFileBytes(path, contents);
  const std::string expected = "e08d713b0120fde725bdf42a40074edc399e5c27125d6e23cb34f1837bc81d1e";
  // Both ways are held to a fixed digest, since comparing them with each other would miss an error
  // they share.
  EXPECT_EQ(Hex(Sha256OfFile(path)), expected);
  EXPECT_EQ(Hex(Sha256(contents)), expected);

  WriteFileBytes(drive.Folder() + "empty", "");
  // Written as "empty" and opened as "EMPTY": names match whatever their case, as on Windows, also
  // in the posix layer.
  EXPECT_EQ(Hex(Sha256OfFile(drive.Folder() + "EMPTY")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_THROW(Sha256OfFile(drive.Folder() + "missing.bin"), OsError);
}

TEST(CryptoContract, SignatureCheck) {
  const std::string data = Fixture("data.txt");
  const std::string key = PublicKey("public-key.hex");
  const std::string signature = Fixture("data.sig");
  // These sizes are asserted, not just expected, because the cases below index into the signature
  // and cut it by position.
  ASSERT_EQ(key.size(), kP256PublicKeySize);
  ASSERT_EQ(signature.size(), kP256SignatureSize);

  std::string flippedData = data;
  flippedData[5] ^= 0x01;
  std::string flippedSignature = signature;
  // Byte 40 lies in the second half of the 64 bytes, which holds s; r takes bytes 0 to 31.
  flippedSignature[40] ^= 0x80;

  // A bad signature, even one of the wrong length, is answered with false and not with an
  // exception. The last two cases have the right length of 64 bytes, so it is their values that
  // must be refused: r and s have to lie between 1 and the group order less one.
  const struct {
    const char* name;
    std::string data;
    std::string key;
    std::string signature;
    bool valid;
  } cases[] = {
      {"good", data, key, signature, true},
      {"one byte of the data changed", flippedData, key, signature, false},
      {"one byte of the signature changed", data, key, flippedSignature, false},
      {"signed by another key", data, key, Fixture("other.sig"), false},
      {"checked against another key", data, PublicKey("other-public-key.hex"), signature, false},
      {"truncated signature", data, key, signature.substr(0, 63), false},
      {"signature with a byte too many", data, key, signature + '\0', false},
      {"empty signature", data, key, "", false},
      {"r and s zero", data, key, std::string(64, '\0'), false},
      {"r and s past the group order", data, key, std::string(64, '\xFF'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyP256Signature(c.data, c.key, c.signature), c.valid) << c.name;
  }
}

TEST(CryptoContract, MalformedPublicKeyIsAnError) {
  const std::string data = Fixture("data.txt");
  const std::string key = PublicKey("public-key.hex");
  const std::string signature = Fixture("data.sig");
  // A compressed point is a prefix byte, 0x02 or 0x03, and the 32 bytes of X, 33 in all. The check
  // accepts just the uncompressed form with X and Y.
  std::string compressed = key.substr(0, 33);
  compressed[0] = '\x02';

  const struct {
    const char* name;
    std::string key;
  } cases[] = {
      {"compressed point", compressed},
      {"no prefix byte", key.substr(1)},
      {"a byte too many", key + '\0'},
      {"empty", ""},
  };
  // Unlike a bad signature, a malformed key throws, so a key that was set up wrongly is not
  // mistaken for data that fails the check.
  for (const auto& c : cases) {
    EXPECT_THROW(VerifyP256Signature(data, c.key, signature), OsError) << c.name;
  }

  // OpenSSL and Windows refuse a point off the curve when they import it; Wine's CNG takes it
  // and then finds no signature valid. Either way nothing verifies against it.
  std::string offCurve = key;
  // Flips the lowest bit of Y, in the last of the 65 bytes. Length and prefix stay right, so the
  // form of the key gives no reason to refuse it.
  offCurve[64] ^= 0x01;
  // Starts as false, so a refusal by exception counts as not verified, the same as a false answer.
  bool verified = false;
  try {
    verified = VerifyP256Signature(data, offCurve, signature);
  } catch (const OsError&) {
  }
  EXPECT_FALSE(verified);
#ifndef _WIN32
  // OpenSSL is held to the stricter outcome: the import itself must fail.
  EXPECT_THROW(VerifyP256Signature(data, offCurve, signature), OsError);
#endif
}

}  // namespace
}  // namespace rz::platform
