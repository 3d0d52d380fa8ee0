#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/manifest_numbers.h"
#include "core/release_manifest.h"
#include "platform/pinned_file.h"

namespace rz {

struct Launcher;

// What a manifest taken in must be besides signed for its folder. A manifest of versionFolder
// (the channel) must be signed for version, where one is given; with numbers (the record of the
// highest numbers accepted), a manifest older than the highest accepted for its folder is
// refused, and so is one of the earlier format once the folder has had one of the current format.
struct ManifestBinding {
  std::optional<double> version;
  std::string versionFolder;
  const ManifestNumbers* numbers = nullptr;
};

// Why a manifest does not meet binding (Portuguese, for the log); nothing when it does.
std::optional<std::string> RecusaDoVinculo(const ReleaseManifest& manifest,
                                           const ManifestBinding& binding);

// The record of the highest manifest numbers accepted ("Manifestos\numeros.txt"); an empty one
// when there is none yet. Nothing, and why, when it cannot be read or is not a record: then no
// manifest is taken in until it is mended. Never throws.
std::optional<ManifestNumbers> LerNumerosDosManifestos(std::string& refusal);

// Notes an accepted manifest's number as the highest of its folder, on the disk when it
// returns; a manifest of the earlier format notes nothing. Failures throw.
void GuardarNumeroDoManifesto(Launcher& launcher, const ReleaseManifest& manifest);

// The manifest that manifestPath holds, when signaturePath holds the signature of its exact bytes
// by the deployment's release key and it names one of releaseFolders (letter case ignored).
// Otherwise nothing, and refusal says why (Portuguese, for the log, without the path); absent
// tells a manifest that is simply not there (either file missing) from one that is refused. Never
// throws.
std::optional<ReleaseManifest> LerManifestoAssinado(const Launcher& launcher,
                                                    const std::string& manifestPath,
                                                    const std::string& signaturePath,
                                                    const std::vector<std::string>& releaseFolders,
                                                    std::string& refusal, bool* absent = nullptr,
                                                    const ManifestBinding& binding = {});

// Whether a program file may be started: ExecutarProcesso and ExecutarComoAdmin ask before every
// start. Every program the launcher starts came from the release server, so a file passes only
// when a signed manifest of the release folder it came from lists it with its size and SHA-256:
//   - in the tools folder: the manifest of "Ferramentas" (kept in "Manifestos\Ferramentas\");
//   - elsewhere in the install root: the manifest in the Update folder (the version prepared
//     there), the kept one of the installed version, the kept one of the release channel, the
//     kept one of "Ruvelina";
//   - anywhere else: none, the file does not pass.
// The one exception is the launcher's own running file where it has just put it
// (Launcher::ownProgramCopy), as long as it holds the running program's bytes. A file that does
// not exist fails silently, as its start would; any
// other failure is logged as "Arquivo não confere com a versão publicada: " + path + " (" + reason
// + ")". Test mode changes nothing here: whatever manifest lies in its place is used.
bool VerificarIntegridade(Launcher& launcher, const std::string& programPath);

// The same check for a file that lies under another name than the one it was published under:
// a new launcher complete beside the installed one is checked as the installed one.
bool VerificarIntegridade(Launcher& launcher, const std::string& programPath,
                          const std::string& publishedPath);

// The check before a start, holding the file: the program pinned (platform/pinned_file.h) when it
// passes, so that the start runs the very bytes that were checked; nothing when it does not.
// The launcher's own running file where it has just put it passes only while its bytes are the
// running program's (Launcher::runningProgramDigest).
std::optional<platform::PinnedFile> FixarProgramaVerificado(Launcher& launcher,
                                                            const std::string& programPath,
                                                            const std::string& publishedPath);

// Why a file held pinned is not what a signed manifest of the install root publishes under
// publishedPath (the places of VerificarIntegridade); nothing when it is. Never throws.
std::optional<std::string> RecusaDoArquivo(const Launcher& launcher,
                                           const platform::PinnedFile& file,
                                           const std::string& publishedPath);

// Why a database client library held pinned is not vouched for, under its published name
// ("libmysql.dll"), by the manifest of "Essenciais" (the release folder the first start fetches it
// from): the one kept beside the program, or the one kept in the install root; nothing when it
// is. Never throws.
std::optional<std::string> RecusaDaBiblioteca(const Launcher& launcher,
                                              const platform::PinnedFile& file,
                                              const std::string& publishedName);

// Why a file that an update takes from the Update folder (or fetches from releaseFolder in its
// place) is not the admitted version's, published as relativePath: only the Update folder's
// manifest and the kept one of releaseFolder can vouch for it, each signed for the version the gate
// admitted (versaoGeralUp) where it is the channel's, and the Update folder's no older than the
// highest accepted. The installed version's manifest, which vouches for what the till runs now,
// does not: a file of another version never comes in with this one. Never throws.
std::optional<std::string> RecusaDaVersaoAdmitida(const Launcher& launcher,
                                                  const platform::PinnedFile& file,
                                                  const std::string& relativePath,
                                                  const std::string& releaseFolder);

// Why a file fetched from releaseFolder as relativePath is not what that folder's kept manifest
// lists, which must meet binding (its numbers are not looked at: the kept manifest was checked
// when it was taken in). Never throws.
std::optional<std::string> RecusaPeloManifestoDaPasta(const Launcher& launcher,
                                                      const platform::PinnedFile& file,
                                                      const std::string& relativePath,
                                                      const std::string& releaseFolder,
                                                      const ManifestBinding& binding);

// What the first signed manifest that could vouch for a file lists for it, and the patch that
// manifest lists for it from the installed file's bytes (installed: their SHA-256), if any.
struct ArquivoEsperado {
  ManifestEntry file;
  std::optional<ManifestEntry> patch;
};

// ArquivoEsperado by the places of RecusaDoArquivo for publishedPath, or with admittedFrom those
// of RecusaDaVersaoAdmitida (the path relative to the install root). A download keeps what
// arrived of a file under the SHA-256 named here until it is whole, and may build it from the
// patch; this vouches for nothing, the bytes that take the file's place are checked as ever.
// Nothing when no manifest lists it. Never throws.
std::optional<ArquivoEsperado> EntradaEsperada(
    const Launcher& launcher, const std::string& publishedPath, const std::string& admittedFrom,
    const std::optional<platform::Sha256Digest>& installed);

// The same for a file fetched from releaseFolder as relativePath, by that folder's kept manifest
// (RecusaPeloManifestoDaPasta).
std::optional<ArquivoEsperado> EntradaEsperadaDaPasta(
    const Launcher& launcher, const std::string& relativePath, const std::string& releaseFolder,
    const ManifestBinding& binding, const std::optional<platform::Sha256Digest>& installed);

// The place where the manifest of "Essenciais" is kept beside the running program.
std::string ManifestoEssenciaisAoLado(const Launcher& launcher);

}  // namespace rz
