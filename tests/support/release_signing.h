#pragma once

#include <string>
#include <string_view>

// The tests' release signing. The ctest fixture signed_release (support/signed_release.py) runs
// the vendor's release desk once per test run: it makes a throw-away key pair for the tests and
// another one that signs nothing the launcher trusts, and signs a release tree that the tests'
// HTTP server serves under "assinada/". Linux and Wine tests read it through drive Z.
namespace rz::test {

// The tests' public release key as the deployment carries it (130 hex digits); empty when the
// fixture has not run.
std::string ReleasePublicKey();

// A file of the signed release tree: SignedRelease("Estavel\\PDV\\rizuviva.exe").
std::string SignedRelease(const std::string& relativePath);

// The same tree, signed with the other key.
std::string OtherKeyRelease(const std::string& relativePath);

// The 64 bytes r || s of an ECDSA P-256 (SHA-256) signature of data with the tests' private key,
// made in this process (OpenSSL on posix, CNG on Windows), for manifests that a test writes.
std::string SignWithTestKey(std::string_view data);

// Writes the signature file of the manifest at manifestPath, as the vendor's tool writes it.
void SignManifestFile(const std::string& manifestPath);

// Copies the files of a folder of the signed release tree ("Estavel", "Ferramentas") to target
// (a folder with its trailing "\"), as the signed manifest lists them; the manifest and its
// signature go to manifestFolder when one is given.
void InstallSignedFolder(const std::string& releaseFolder, const std::string& target,
                         const std::string& manifestFolder = "");

// Vouches for a file as the release it came from would: adds it, as it is now, to the signed
// manifest where the launcher's check looks for it (the tools folder: the kept manifest of
// "Ferramentas"; the Update folder: the Update folder's own; elsewhere in the install root: the
// kept manifest of the channel), and signs that manifest again with the tests' key.
void Vouch(const std::string& path, const std::string& channel = "Estavel");

// The same with the place made explicit: adds path, as it is now and under the name entry, to the
// manifest of releaseFolder kept in manifestFolder, and signs it again with the tests' key.
void VouchIn(const std::string& path, const std::string& manifestFolder,
             const std::string& releaseFolder, const std::string& entry);

}  // namespace rz::test
