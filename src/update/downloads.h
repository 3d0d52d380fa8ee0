#pragma once

#include <optional>
#include <string>

#include "context/launcher.h"
#include "core/listing_entry.h"

namespace rz {

// Downloads one release file to the install root: ReleaseBaseUrl + "/" + prefix + relative path.
// The bytes take their place only when the kept manifest of the release folder that prefix names
// lists them under the relative path with their size and SHA-256 (and, given admittedVersion, is
// signed for it); a file refused so is fetched once more, and a second refusal is the failure:
// "Arquivo não confere com a versão publicada: " + path + " (" + reason + ")". The error text is
// empty on success, otherwise the failure's own message (logged as well).
//
// Every download of a file that a signed manifest lists (here and in BaixarArquivoVerificado)
// arrives in the partials' folder under the SHA-256 the manifest publishes (partial_downloads.h):
// a transfer that breaks is taken up where it stopped (Range), at once or at a later download,
// and a file whose installed bytes are a base the manifest lists a patch from is made from that
// patch instead; what takes the file's place is checked as above whichever way it came, and any
// failure of a patch fetches the whole file.
void BaixarArquivo(Launcher& launcher, const ListingEntry& relativePath, const std::string& prefix,
                   std::string& errorText, std::optional<double> admittedVersion = std::nullopt);

// Downloads ReleaseBaseUrl + "/" + remote path to the given local path.
void BaixarArquivoPara(Launcher& launcher, const std::string& remotePath,
                       const std::string& localPath, std::string& errorText);

// BaixarArquivoPara of a file that a signed manifest must vouch for as publishedPath (a path in
// the install root, as VerificarIntegridade checks it): the bytes that arrive take their place at
// localPath only when they pass; otherwise the error text is "Arquivo não confere com a versão
// publicada: " + publishedPath + " (" + reason + ")" and localPath is left as it was. A refused
// file is fetched once more before that. With admittedFrom (a release folder), only the
// manifests of the version the gate admitted vouch (RecusaDaVersaoAdmitida).
void BaixarArquivoVerificado(Launcher& launcher, const std::string& remotePath,
                             const std::string& localPath, const std::string& publishedPath,
                             std::string& errorText, const std::string& admittedFrom = "");

// A listing of a few hundred thousand entries stays far below this.
inline constexpr unsigned long long kListingMaxSize = 16ull << 20;

// Fetches a file listing into the install root; true when it lies there now. A listing larger
// than kListingMaxSize is cut off as it arrives (or refused by the length the server announces),
// logged as "Listagem de arquivos recusada: <name> tem N bytes" (announced) or "... passa de N
// bytes" (no length, or a wrong one), and false; nothing of it stays and a listing that lay there
// before is kept. Other downloads stop at the deployment's DownloadMaxBytes in the same way.
bool BaixarListagem(Launcher& launcher, const std::string& listingName);

// Fetches the signed manifest of a release folder ("Estavel", "Ferramentas", ...):
// ReleaseBaseUrl + "/" + releaseFolder + "/manifesto.txt" and "manifesto.sig", into keptFolder.
// Both arrive beside their place and replace the pair kept there only when they check out with
// the release key and name releaseFolder, so that a failed, garbled or forged fetch leaves the
// pair kept earlier; a refused pair is logged as "Manifesto recusado: " + remote path + ". " +
// reason. Refused as well: a manifest older than the highest accepted for releaseFolder, one of
// the earlier format once the folder had one of the current format, and, where admittedVersion is
// given, one signed for another version. A manifest kept in the install root's manifests folder
// has its number noted as the highest of its folder. In test mode nothing is fetched and the kept
// pair stays as it is.
void BaixarManifesto(Launcher& launcher, const std::string& releaseFolder,
                     const std::string& keptFolder,
                     std::optional<double> admittedVersion = std::nullopt);

// Fetches the manifest of the tools, then the tools that the tools folder lacks ("7z.exe",
// "7z.dll", "SincroBase.exe").
void VerificarFerramentas(Launcher& launcher);

// Fetches the manifest of the client libraries and the libraries beside the program, overwriting
// them; the manifest is kept in "Manifestos\Essenciais\" beside the program.
void BaixarEssenciais(Launcher& launcher);

}  // namespace rz
