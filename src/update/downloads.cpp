#include "update/downloads.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>

#include "core/layout.h"
#include "core/listing_entry.h"
#include "core/path_text.h"
#include "core/release_manifest.h"
#include "platform/binary_patch.h"
#include "platform/files.h"
#include "platform/pinned_file.h"
#include "system/integrity_check.h"
#include "system/link_guard.h"
#include "update/partial_downloads.h"
#include "update/url_encoding.h"

namespace rz {
namespace {

constexpr const char* kRequiredTools[] = {"7z.exe", "7z.dll", "SincroBase.exe"};

// A download that arrived whole but not with a 2xx status.
class DownloadRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An answer outside 2xx to a request for the rest: what arrived before is no worse for it.
class AnswerRefused : public DownloadRefused {
 public:
  using DownloadRefused::DownloadRefused;
};

// Whether a file that arrived whole may take its place: nothing when it may, else why not.
using Acceptance = std::function<std::optional<std::string>(const std::string& arrived)>;

// A download's file as a manifest publishes it: what arrives is kept under its SHA-256 until it
// is whole, and where the manifest lists a patch from the installed file (base), the file is made
// from that patch instead of fetched whole.
struct Published {
  ArquivoEsperado expected;
  std::string patchUrl;  // not yet encoded
  std::string base;
};

// The SHA-256 of the file at path, which a patch may start from; nothing when there is none.
std::optional<platform::Sha256Digest> InstalledDigest(const std::string& path) {
  try {
    if (platform::FileExists(path)) return platform::PinnedFile(path).Sha256();
  } catch (const std::exception&) {
    // An unreadable file is no base: the whole file comes.
  }
  return std::nullopt;
}

// The failure text of an answer outside 2xx: its status line as the server sent it.
std::string StatusText(const platform::HttpResponse& response) {
  return response.statusLine.empty() ? "HTTP status " + std::to_string(response.status)
                                     : response.statusLine;
}

// The body goes to a file beside the target as it arrives and replaces the target only when the
// whole answer is in with a 2xx status (and accept, when given, takes it): memory stays flat
// whatever the size, and a failed transfer leaves the target as it was and nothing else behind.
void FetchToFile(platform::HttpClient& http, const std::string& url, const std::string& target,
                 std::int64_t maxBytes, const Acceptance& accept) {
  const std::string partial = target + ".rzpart";
  try {
    platform::HttpResponse response;
    {
      platform::OutputFile out(partial);
      response = http.Get(
          url, [&out](std::string_view piece) { out.Write(piece); }, maxBytes);
      out.Close();
    }
    if (!response.Success()) throw DownloadRefused(StatusText(response));
    if (accept) {
      if (const auto refusal = accept(partial)) throw DownloadRefused(*refusal);
    }
    platform::MoveFileReplacing(partial, target);
  } catch (...) {
    try {
      if (platform::FileExists(partial)) platform::RemoveFile(partial);
    } catch (const std::exception&) {
      // The original failure is the one to report.
    }
    throw;
  }
}

// A transfer that breaks after bringing a fair piece is taken up again at once, as long as each
// brings one (a line that cuts every transfer after a megabyte still brings a large file in one
// download); one that brings less, or the bound of attempts, ends the download, and a later one
// goes on from there.
constexpr int kResumesPerDownload = 1024;
constexpr unsigned long long kFairPiece = 64 << 10;

// One GET of url into partial, asking for the rest after the from bytes it holds: a whole
// answer starts it over, the rest is appended. The body of a refusal never touches it.
platform::HttpResponse ReceiveInto(platform::HttpClient& http, const std::string& url,
                                   const std::string& partial, std::int64_t from, std::int64_t size,
                                   std::int64_t maxBytes) {
  std::optional<platform::OutputFile> out;
  std::int64_t end = 0;
  bool rest = false;
  const platform::HttpClient::AnswerStart started = [&](const platform::HttpResponse& answer) {
    if (!answer.Success()) return;
    end = answer.bodyStart;
    rest = answer.bodyStart > 0;
    out.emplace(partial, answer.bodyStart > 0 ? platform::OutputFile::Opening::kAppend
                                              : platform::OutputFile::Opening::kTruncate);
  };
  // A rest never runs past the published size: a server that sends more after a resumed start
  // ends the transfer instead of growing the partial. A whole body longer than published is
  // written all the same (up to the download's limit): the check of the whole file then says
  // what it is.
  const platform::HttpClient::BodySink sink = [&](std::string_view piece) {
    if (!out) return;
    if (rest && static_cast<std::int64_t>(piece.size()) > size - end) {
      throw platform::HttpBodyTooLarge(size, -1);
    }
    out->Write(piece);
    end += static_cast<std::int64_t>(piece.size());
  };
  const platform::HttpResponse response = http.GetFrom(url, from, sink, started, maxBytes);
  if (out) out->Close();
  return response;
}

// FetchToFile of a file whose manifest publishes its SHA-256 and size: what arrives is kept under
// that digest in the partials' folder, so that a transfer that breaks goes on from there, in this
// download or a later one, instead of starting over. A server that ignores the range, or answers
// another one, sends the whole file again; a file that is whole but refused goes, and so does
// anything that is not a broken transfer or an answer outside 2xx (a file too large, a write
// that failed).
void FetchResuming(Launcher& launcher, const std::string& shown, const std::string& url,
                   const std::string& target, std::int64_t maxBytes, const Acceptance& accept,
                   const ManifestEntry& expected) {
  const std::string partial = CaminhoParcial(expected.digest);
  RecusarLigacoes(launcher, partial);
  LimparParciais(launcher, partial, expected.size);
  platform::MakeDirectories(kPartialDownloadsFolder);
  const auto drop = [&partial] {
    try {
      if (platform::FileExists(partial)) platform::RemoveFile(partial);
    } catch (const std::exception&) {
      // The failure at hand is the one to report; a stale partial fails its check later.
    }
  };
  const auto held = [&partial]() -> unsigned long long {
    return platform::FileExists(partial) ? platform::FileSize(partial) : 0;
  };
  int resumes = 0;
  bool wholeAgain = false;
  for (;;) {
    unsigned long long from = held();
    if (from > expected.size) {
      drop();
      from = 0;
    }
    try {
      if (from < expected.size || !platform::FileExists(partial)) {
        if (from > 0) {
          RegistrarLog(launcher.log, "Retomando " + shown + " a partir do byte " +
                                         std::to_string(from) + " de " +
                                         std::to_string(expected.size));
        }
        const platform::HttpResponse response =
            ReceiveInto(*launcher.HTTP, url, partial, static_cast<std::int64_t>(from),
                        static_cast<std::int64_t>(expected.size), maxBytes);
        // Asked for a rest past the end of what the server has: start over, once.
        if (response.status == 416 && from > 0 && !wholeAgain) {
          drop();
          wholeAgain = true;
          continue;
        }
        if (!response.Success()) throw AnswerRefused(StatusText(response));
        // A rest that ended short of the file (one sent up to another byte than the last) is a
        // transfer to take up again, not a file to check; a whole answer that is short is a
        // file to check, which says what it is.
        if (response.bodyStart > 0 && held() < expected.size) {
          throw platform::HttpError("The answer ended at byte " + std::to_string(held()) + " of " +
                                    std::to_string(expected.size) + ".");
        }
      }
      if (accept) {
        if (const auto refusal = accept(partial)) {
          drop();
          throw DownloadRefused(*refusal);
        }
      }
      platform::MoveFileReplacing(partial, target);
      return;
    } catch (const platform::HttpRangeRefused&) {
      drop();
      if (wholeAgain) throw;
      wholeAgain = true;
    } catch (const platform::HttpBodyTooLarge&) {
      drop();
      throw;
    } catch (const AnswerRefused&) {
      // A server busy or mid-publication now: the partial stays for the next attempt.
      throw;
    } catch (const platform::HttpError& error) {
      // A broken transfer: what arrived stays for the next attempt.
      // More than the file is no progress: taking it up again would bring the same again.
      const unsigned long long now = held();
      if (now > expected.size) {
        drop();
        throw;
      }
      if (now <= from || now - from < std::min(kFairPiece, expected.size - from) ||
          ++resumes > kResumesPerDownload) {
        throw;
      }
      RegistrarLog(launcher.log, "Transferência interrompida: " + shown + " (" +
                                     std::to_string(held()) + " de " +
                                     std::to_string(expected.size) + " bytes). " + error.what());
    } catch (...) {
      drop();
      throw;
    }
  }
}

void RemoveQuietly(const std::string& path) noexcept {
  try {
    if (platform::FileExists(path)) platform::RemoveFile(path);
  } catch (const std::exception&) {
    // A leftover goes with the next clean-up of its folder.
  }
}

// Makes the file at target from its patch: the patch is fetched (resuming like any file) and
// checked against its own entry, applied to the base beside the file's partial, and the result
// takes target's place only when accept takes it, as a whole download would. False, with the
// reason logged, when any of it fails: the caller then fetches the whole file.
bool FetchPatched(Launcher& launcher, const std::string& shown, const Published& published,
                  const std::string& target, std::int64_t maxBytes, const Acceptance& accept) {
  const ManifestEntry& file = published.expected.file;
  const ManifestEntry& patch = *published.expected.patch;
  RegistrarLog(launcher.log, "Baixando correção de " + shown + " (" + std::to_string(patch.size) +
                                 " bytes em vez de " + std::to_string(file.size) + ")");
  const std::string patchFile = CaminhoDaCorrecao(patch.digest);
  const std::string result = CaminhoRefeito(file.digest);
  try {
    const Acceptance patchAccepted = [&patch](const std::string& arrived) {
      const platform::PinnedFile held(arrived);
      return held.Size() == patch.size && held.Sha256() == patch.digest
                 ? std::nullopt
                 : std::optional<std::string>("a correção não é a publicada");
    };
    FetchResuming(launcher, shown + " (correção)", EncodeUrl(published.patchUrl), patchFile,
                  maxBytes, patchAccepted, patch);
    RecusarLigacoes(launcher, result);
    platform::ApplyPatch(published.base, patchFile, result, file.size);
    RemoveQuietly(patchFile);
    if (const auto refusal = accept(result)) throw DownloadRefused(*refusal);
    platform::MoveFileReplacing(result, target);
    RegistrarLog(launcher.log, shown + " refeito pela correção (" + std::to_string(patch.size) +
                                   " de " + std::to_string(file.size) + " bytes)");
    return true;
  } catch (const std::exception& error) {
    RemoveQuietly(patchFile);
    RemoveQuietly(result);
    RegistrarLog(launcher.log, "Correção de " + shown + " não serviu (" + error.what() +
                                   "); baixando o arquivo inteiro");
    return false;
  }
}

// What a refused body was: the length the server announced for it, or that it passed the limit
// as it arrived. "tem 104857600 bytes", "passa de 16777216 bytes".
std::string OversizeText(const platform::HttpBodyTooLarge& error) {
  return error.Announced() >= 0 ? "tem " + std::to_string(error.Announced()) + " bytes"
                                : "passa de " + std::to_string(error.Limit()) + " bytes";
}

// The error text is empty on success; oversize is set when the body was larger than maxBytes.
void Download(Launcher& launcher, const std::string& shownPath, const std::string& url,
              const std::optional<std::string>& refusal, const std::string& localPath,
              std::int64_t maxBytes, std::string& errorText,
              std::optional<std::string>* oversize = nullptr, const Acceptance& accept = {},
              const std::optional<Published>& published = std::nullopt) {
  errorText.clear();
  const std::string shown = PrintableEntry(shownPath);
  // Test mode fetches nothing, but an entry that leaves the install root fails there as well.
  if (launcher.state.testMode && !refusal) {
    RegistrarLog(launcher.log, "Modo Teste, Pulando arquivo " + shown);
    return;
  }
  RegistrarLog(launcher.log, "Baixando arquivo " + shown);
  try {
    if (refusal) throw DownloadRefused(*refusal);
    const std::string encoded = EncodeUrl(url);
    RecusarLigacoes(launcher, localPath);
    platform::MakeDirectories(FolderOf(localPath));
    // Files of the install root that a manifest publishes resume; others (a listing, a
    // manifest, a library beside a program that has no install root yet) start over.
    const ManifestEntry* expected = published ? &published->expected.file : nullptr;
    const bool resumable =
        expected && expected->size > 0 &&
        expected->size <= static_cast<unsigned long long>(maxBytes) &&
        UpperAsciiLetters(localPath).rfind(UpperAsciiLetters(kInstallRoot), 0) == 0;
    if (resumable) {
      if (published->expected.patch &&
          FetchPatched(launcher, shown, *published, localPath, maxBytes, accept)) {
        return;
      }
      FetchResuming(launcher, shown, encoded, localPath, maxBytes, accept, *expected);
    } else {
      FetchToFile(*launcher.HTTP, encoded, localPath, maxBytes, accept);
    }
  } catch (const platform::HttpBodyTooLarge& error) {
    errorText =
        "Arquivo recusado: " +
        (error.Announced() >= 0 ? OversizeText(error) + ", acima do limite de " +
                                      std::to_string(error.Limit()) + " bytes"
                                : "passa do limite de " + std::to_string(error.Limit()) + " bytes");
    if (oversize != nullptr) *oversize = OversizeText(error);
    RegistrarLog(launcher.log, "Erro ao baixar arquivo: " + shown + ". " + errorText);
  } catch (const std::exception& error) {
    errorText = error.what();
    RegistrarLog(launcher.log, "Erro ao baixar arquivo: " + shown + ". " + errorText);
  }
}

// The refusal of a file that arrived whole but is not what the release signed.
std::optional<std::string> Unpublished(const std::string& publishedPath,
                                       const std::optional<std::string>& refusal) {
  if (!refusal) return refusal;
  return "Arquivo não confere com a versão publicada: " + publishedPath + " (" + *refusal + ")";
}

// Download of a file that accept must vouch for: one that arrives and is refused is fetched once
// more (a transfer spoiled on the way, a mirror caught mid-publication); a second refusal is the
// failure, and the file never takes its place.
void DownloadVouched(Launcher& launcher, const std::string& shownPath, const std::string& url,
                     const std::optional<std::string>& refusal, const std::string& localPath,
                     std::string& errorText, const Acceptance& accept,
                     std::optional<Published> published) {
  bool refused = false;
  const Acceptance noting = [&](const std::string& arrived) {
    auto why = accept(arrived);
    refused = why.has_value();
    return why;
  };
  Download(launcher, shownPath, url, refusal, localPath, launcher.deployment.downloadMaxBytes,
           errorText, nullptr, noting, published);
  if (!refused) return;
  RegistrarLog(launcher.log, "Baixando de novo: " + PrintableEntry(shownPath));
  refused = false;
  // The whole file this time: a patch that made it has had its turn.
  if (published) published->expected.patch.reset();
  Download(launcher, shownPath, url, refusal, localPath, launcher.deployment.downloadMaxBytes,
           errorText, nullptr, noting, published);
}

// The publication of a file fetched from remotePath ("<release folder>/<path>") to be vouched for
// as publishedPath; its patch, if the manifest lists one from the file at publishedPath, lies
// beside it in the same release folder.
std::optional<Published> PublishedFile(const Launcher& launcher, const std::string& remotePath,
                                       const std::string& publishedPath,
                                       const std::string& admittedFrom) {
  if (launcher.state.testMode || EntryRefusal(remotePath)) return std::nullopt;
  auto expected =
      EntradaEsperada(launcher, publishedPath, admittedFrom, InstalledDigest(publishedPath));
  if (!expected) return std::nullopt;
  std::string patchUrl;
  const size_t slash = remotePath.find('/');
  if (expected->patch && slash != std::string::npos) {
    patchUrl = ReleaseUrl(launcher.deployment.releaseBaseUrl, remotePath.substr(0, slash + 1),
                          expected->patch->path);
  } else {
    expected->patch.reset();
  }
  return Published{std::move(*expected), patchUrl, publishedPath};
}

}  // namespace

void BaixarArquivo(Launcher& launcher, const ListingEntry& relativePath, const std::string& prefix,
                   std::string& errorText, std::optional<double> admittedVersion) {
  // The bytes are the release folder's only when its kept manifest lists them: the walk fetched
  // that manifest before its first download.
  const std::string releaseFolder = prefix.substr(0, prefix.find_last_not_of('/') + 1);
  ManifestBinding binding;
  binding.version = admittedVersion;
  binding.versionFolder = releaseFolder;
  const std::string published = kInstallRoot + relativePath.Path();
  const Acceptance vouched = [&](const std::string& arrived) {
    std::optional<std::string> refusal;
    try {
      refusal = RecusaPeloManifestoDaPasta(launcher, platform::PinnedFile(arrived),
                                           relativePath.Path(), releaseFolder, binding);
    } catch (const std::exception& error) {
      refusal = error.what();
    }
    return Unpublished(published, refusal);
  };
  std::optional<Published> publication;
  if (relativePath.Accepted() && !launcher.state.testMode) {
    if (auto expected = EntradaEsperadaDaPasta(launcher, relativePath.Path(), releaseFolder,
                                               binding, InstalledDigest(published))) {
      const std::string patchUrl = expected->patch ? ReleaseUrl(launcher.deployment.releaseBaseUrl,
                                                                prefix, expected->patch->path)
                                                   : std::string();
      publication = Published{std::move(*expected), patchUrl, published};
    }
  }
  DownloadVouched(launcher, relativePath.Path(),
                  ReleaseUrl(launcher.deployment.releaseBaseUrl, prefix, relativePath.Path()),
                  relativePath.Refusal(), published, errorText, vouched, publication);
}

void BaixarArquivoPara(Launcher& launcher, const std::string& remotePath,
                       const std::string& localPath, std::string& errorText) {
  Download(launcher, remotePath, ReleaseUrl(launcher.deployment.releaseBaseUrl, "", remotePath),
           std::nullopt, localPath, launcher.deployment.downloadMaxBytes, errorText);
}

void BaixarArquivoVerificado(Launcher& launcher, const std::string& remotePath,
                             const std::string& localPath, const std::string& publishedPath,
                             std::string& errorText, const std::string& admittedFrom) {
  const Acceptance vouched = [&](const std::string& arrived) {
    std::optional<std::string> refusal;
    try {
      const platform::PinnedFile file(arrived);
      refusal = admittedFrom.empty()
                    ? RecusaDoArquivo(launcher, file, publishedPath)
                    : RecusaDaVersaoAdmitida(
                          launcher, file, publishedPath.substr(kInstallRoot.size()), admittedFrom);
    } catch (const std::exception& error) {
      refusal = error.what();
    }
    return Unpublished(publishedPath, refusal);
  };
  DownloadVouched(launcher, remotePath,
                  ReleaseUrl(launcher.deployment.releaseBaseUrl, "", remotePath),
                  EntryRefusal(remotePath), localPath, errorText, vouched,
                  PublishedFile(launcher, remotePath, publishedPath, admittedFrom));
}

bool BaixarListagem(Launcher& launcher, const std::string& listingName) {
  RegistrarLog(launcher.log, "Baixando listagem de arquivos.");
  // A listing is read whole into memory, line by line; one far beyond any real release (a
  // broken or hostile server, or one that never stops sending) is cut off while it arrives,
  // and what came of it goes.
  std::string errorText;
  std::optional<std::string> oversize;
  Download(launcher, listingName, ReleaseUrl(launcher.deployment.releaseBaseUrl, "", listingName),
           EntryRefusal(listingName), kInstallRoot + listingName,
           static_cast<std::int64_t>(kListingMaxSize), errorText, &oversize);
  if (oversize) {
    RegistrarLog(launcher.log,
                 "Listagem de arquivos recusada: " + PrintableEntry(listingName) + " " + *oversize);
  }
  if (!errorText.empty()) return false;
  // In test mode nothing is fetched and the listing that lies there is read: the same cap.
  const std::string local = kInstallRoot + listingName;
  try {
    const unsigned long long size = platform::FileExists(local) ? platform::FileSize(local) : 0;
    if (size > kListingMaxSize) {
      RegistrarLog(launcher.log, "Listagem de arquivos recusada: " + listingName + " tem " +
                                     std::to_string(size) + " bytes");
      platform::RemoveFile(local);
      return false;
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao ler listagem " + local + ". " + error.what());
    return false;
  }
  return true;
}

void BaixarManifesto(Launcher& launcher, const std::string& releaseFolder,
                     const std::string& keptFolder, std::optional<double> admittedVersion) {
  // The folder name becomes a local folder name as well.
  if (!IsManifestFolderName(releaseFolder)) {
    RegistrarLog(launcher.log, "Manifesto recusado: pasta de publicação inválida " + releaseFolder);
    return;
  }
  const std::string remoteManifest = releaseFolder + "/" + kManifestFileName;
  const std::string names[] = {kManifestFileName, kManifestSignatureFileName};
  const auto received = [&keptFolder](const std::string& name) {
    return keptFolder + name + ".recebido";
  };
  std::string errorText;
  // A manifest larger than its cap is refused when read; it is cut off there on the way in.
  for (const std::string& name : names) {
    const std::string remote = releaseFolder + "/" + name;
    Download(launcher, remote, ReleaseUrl(launcher.deployment.releaseBaseUrl, "", remote),
             std::nullopt, received(name), static_cast<std::int64_t>(kManifestMaxSize), errorText);
    if (!errorText.empty()) break;
  }
  if (launcher.state.testMode) return;
  try {
    if (errorText.empty()) {
      // An older manifest than one taken in before, or one of another version than the gate
      // admitted, is refused like a forged one: the kept pair stays.
      std::string refusal;
      const std::optional<ManifestNumbers> numbers = LerNumerosDosManifestos(refusal);
      ManifestBinding binding;
      binding.version = admittedVersion;
      binding.versionFolder = releaseFolder;
      binding.numbers = numbers ? &*numbers : nullptr;
      const auto manifest = numbers
                                ? LerManifestoAssinado(launcher, received(kManifestFileName),
                                                       received(kManifestSignatureFileName),
                                                       {releaseFolder}, refusal, nullptr, binding)
                                : std::nullopt;
      if (manifest) {
        for (const std::string& name : names) {
          platform::MoveFileReplacing(received(name), keptFolder + name);
        }
        // The record lives in the install root: the libraries' manifest kept beside the program
        // at a first start, before there is an install root, is numbered when it is kept there.
        if (UpperAsciiLetters(keptFolder).rfind(UpperAsciiLetters(kManifestsFolder), 0) == 0) {
          GuardarNumeroDoManifesto(launcher, *manifest);
        }
      } else {
        RegistrarLog(launcher.log, "Manifesto recusado: " + remoteManifest + ". " + refusal);
      }
    }
  } catch (const std::exception& error) {
    RegistrarLog(launcher.log, "Erro ao guardar manifesto " + keptFolder + ". " + error.what());
  }
  for (const std::string& name : names) {
    try {
      if (platform::FileExists(received(name))) platform::RemoveFile(received(name));
    } catch (const std::exception&) {
      // Left for the next fetch, which replaces it.
    }
  }
}

void VerificarFerramentas(Launcher& launcher) {
  RegistrarLog(launcher.log, "Verificando Tools...");
  try {
    platform::MakeDirectories(kToolsFolder);
  } catch (const std::exception& error) {
    // Each missing tool's download then fails and says why; the run goes on without them.
    RegistrarLog(launcher.log, "Erro ao criar pasta: " + kToolsFolder + ". " + error.what());
  }
  // Also when every tool is there: the check before each start of a tool needs it.
  BaixarManifesto(launcher, kToolsReleaseFolder, KeptManifestFolder(kToolsReleaseFolder));
  // A tool runs elevated (and 7-Zip loads the library beside it): it takes its place only when
  // the tools' manifest lists the bytes that arrived.
  for (const char* tool : kRequiredTools) {
    if (platform::FileExists(kToolsFolder + tool)) continue;
    std::string errorText;
    BaixarArquivoVerificado(launcher, std::string("Ferramentas/") + tool, kToolsFolder + tool,
                            kToolsFolder + tool, errorText);
  }
}

void BaixarEssenciais(Launcher& launcher) {
  RegistrarLog(launcher.log, "Baixando arquivos essenciais para instalação...");
  // The libraries run inside the launcher (and inside every elevated visit after the move into the
  // install root): one takes its place beside the program only when the signed manifest of
  // "Essenciais" vouches for the bytes that arrived. One that does not is not kept; a library
  // that lay there before stays, and is checked again whenever it is loaded.
  BaixarManifesto(launcher, kEssentialsReleaseFolder, ManifestoEssenciaisAoLado(launcher));
  for (const char* library : kEssentialLibraries) {
    const std::string target = launcher.ProgramFolder() + library;
    const Acceptance vouched = [&launcher, &target](const std::string& arrived) {
      std::optional<std::string> refusal;
      try {
        refusal = RecusaDaBiblioteca(launcher, platform::PinnedFile(arrived), FileNameOf(target));
      } catch (const std::exception& error) {
        refusal = error.what();
      }
      return Unpublished(target, refusal);
    };
    std::string errorText;
    Download(
        launcher, std::string("Essenciais/") + library,
        ReleaseUrl(launcher.deployment.releaseBaseUrl, "", std::string("Essenciais/") + library),
        std::nullopt, target, launcher.deployment.downloadMaxBytes, errorText, nullptr, vouched);
  }
}

}  // namespace rz
