#include "system/integrity_check.h"

#include <exception>

#include "context/launcher.h"
#include "core/layout.h"
#include "core/number_format.h"
#include "core/path_text.h"
#include "core/status_log.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "system/link_guard.h"

namespace rz {
namespace {

// A signature file is 128 hex digits and a line end; anything much larger is not one.
constexpr unsigned long long kSignatureFileMaxSize = 1024;

// The release key of the deployment, or the reason there is none to check with. A point off the
// curve is refused by the crypto library on import, here once rather than per manifest.
std::optional<std::string> ReleaseKey(const Launcher& launcher, std::string& reason) {
  if (launcher.deployment.releasePublicKey.empty()) {
    reason = "ReleasePublicKey ausente na configuração de implantação";
    return std::nullopt;
  }
  auto key = ParseReleasePublicKey(launcher.deployment.releasePublicKey);
  try {
    if (key) platform::VerifyP256Signature("", *key, std::string(platform::kP256SignatureSize, 1));
  } catch (const std::exception&) {
    key.reset();
  }
  if (!key) reason = "ReleasePublicKey inválida na configuração de implantação";
  return key;
}

// The place of one manifest that could vouch for a file, and the release folders its first line
// may name there.
struct ManifestPlace {
  ManifestPlace(std::string folderPath, std::vector<std::string> folders,
                ManifestBinding bound = {}, bool takenInNow = false)
      : folder(std::move(folderPath)),
        releaseFolders(std::move(folders)),
        binding(std::move(bound)),
        fresh(takenInNow) {}

  std::string folder;
  std::vector<std::string> releaseFolders;
  // The version its manifest must be signed for, where one is admitted (numbers stays null here).
  ManifestBinding binding;
  // Whether its manifest is taken in now rather than kept from an earlier acceptance: then it
  // must not be older than the highest one accepted for its release folder.
  bool fresh = false;
};

// Among the release folders a place accepts: any channel's (any folder of the suite's files, not
// the tools' or the client libraries', whose paths are bare names).
const std::string kAnyChannel = "*";

// From the weakest to the strongest word about a file: the reason of the strongest is the one
// the log gets.
enum class Finding { kNoManifest, kManifestRefused, kNotListed, kDifferent };

struct Outcome {
  Finding finding = Finding::kNoManifest;
  std::string reason = "nenhum manifesto publicado encontrado";

  void Take(Finding found, std::string why) {
    if (found <= finding) return;
    finding = found;
    reason = std::move(why);
  }
};

// The version of the channel's manifests that the prepared version asks for.
ManifestBinding AdmittedVersion(const Launcher& launcher, const std::string& channel) {
  ManifestBinding binding;
  binding.version = launcher.state.versaoGeralUp;
  binding.versionFolder = channel;
  return binding;
}

// The manifests that can vouch for a file by where it lies, with its path relative to their
// folder; none outside the folders the launcher fetches into.
std::vector<ManifestPlace> PlacesFor(const Launcher& launcher, const std::string& path,
                                     std::string& relativePath) {
  const std::string upper = UpperAsciiLetters(path);
  const auto under = [&upper](const std::string& folder) {
    return upper.rfind(UpperAsciiLetters(folder), 0) == 0;
  };
  if (under(kToolsFolder)) {
    relativePath = path.substr(kToolsFolder.size());
    return {{KeptManifestFolder(kToolsReleaseFolder), {kToolsReleaseFolder}}};
  }
  if (!under(kInstallRoot)) return {};
  relativePath = path.substr(kInstallRoot.size());
  const std::string& channel = launcher.state.releaseChannel;
  std::vector<std::string> installed = {kStoreModuleReleaseFolder};
  if (IsManifestFolderName(channel)) installed.push_back(channel);
  // The kept manifest of the installed version says what was installed, from whichever channel
  // it came: a till whose channel is called otherwise today still starts what it has.
  // The Update folder's manifest came with the version prepared there, which the downloader
  // fetched: it must be that version's and not older than any accepted before.
  std::vector<ManifestPlace> places = {
      {kUpdateFolder, installed, AdmittedVersion(launcher, channel), true},
      {kInstalledVersionManifestFolder, {kAnyChannel}}};
  if (IsManifestFolderName(channel)) places.push_back({KeptManifestFolder(channel), {channel}});
  places.push_back(
      {KeptManifestFolder(kStoreModuleReleaseFolder), {std::string(kStoreModuleReleaseFolder)}});
  return places;
}

bool NamesOneOf(const std::string& folder, const std::vector<std::string>& releaseFolders) {
  for (const std::string& wanted : releaseFolders) {
    if (wanted == kAnyChannel && !platform::EqualIgnoringCase(folder, kToolsReleaseFolder) &&
        !platform::EqualIgnoringCase(folder, kEssentialsReleaseFolder)) {
      return true;
    }
    if (UpperAsciiLetters(folder) == UpperAsciiLetters(wanted)) return true;
  }
  return false;
}

// The manifest at manifestPath checked with key: the signature over its exact bytes, then its
// format, then the folder it was signed for.
std::optional<ReleaseManifest> ReadSignedManifest(const std::string& key,
                                                  const std::string& manifestPath,
                                                  const std::string& signaturePath,
                                                  const std::vector<std::string>& releaseFolders,
                                                  std::string& refusal, bool* absent,
                                                  const ManifestBinding& binding = {}) {
  if (absent) *absent = false;
  try {
    if (!platform::FileExists(manifestPath) || !platform::FileExists(signaturePath)) {
      if (absent) *absent = true;
      refusal = "manifesto ou assinatura ausente";
      return std::nullopt;
    }
    if (platform::FileSize(signaturePath) > kSignatureFileMaxSize ||
        platform::FileSize(manifestPath) > kManifestMaxSize) {
      refusal = "arquivo grande demais";
      return std::nullopt;
    }
    const auto signature = ParseManifestSignature(platform::ReadFileBytes(signaturePath));
    if (!signature) {
      refusal = "assinatura ilegível";
      return std::nullopt;
    }
    const std::string bytes = platform::ReadFileBytes(manifestPath);
    if (!platform::VerifyP256Signature(bytes, key, *signature)) {
      refusal = "assinatura não confere";
      return std::nullopt;
    }
    std::string formatRefusal;
    auto manifest = ReleaseManifest::Parse(bytes, formatRefusal);
    if (!manifest) {
      refusal = formatRefusal;
      return std::nullopt;
    }
    if (!NamesOneOf(manifest->Folder(), releaseFolders)) {
      refusal = "é da pasta " + manifest->Folder();
      return std::nullopt;
    }
    if (auto bindingRefusal = RecusaDoVinculo(*manifest, binding)) {
      refusal = *bindingRefusal;
      return std::nullopt;
    }
    return manifest;
  } catch (const std::exception& error) {
    refusal = error.what();
    return std::nullopt;
  }
}

// The first manifest of places that vouches for the pinned file under relativePath: nothing; or
// the strongest reason none did.
std::optional<std::string> Vouch(const std::string& key, const std::vector<ManifestPlace>& places,
                                 const std::string& relativePath,
                                 const platform::PinnedFile& file) {
  Outcome outcome;
  std::optional<ManifestNumbers> numbers;
  std::string numbersRefusal;
  std::optional<unsigned long long> size;
  std::optional<platform::Sha256Digest> digest;
  for (const ManifestPlace& place : places) {
    const std::string manifestPath = place.folder + kManifestFileName;
    std::string refusal;
    bool absent = false;
    ManifestBinding binding = place.binding;
    // Most checks find no manifest in the Update folder: the record is read only for one there.
    if (place.fresh && !platform::FileExists(manifestPath)) continue;
    if (place.fresh) {
      if (!numbers && numbersRefusal.empty()) numbers = LerNumerosDosManifestos(numbersRefusal);
      if (!numbers) {
        outcome.Take(Finding::kManifestRefused, numbersRefusal);
        continue;
      }
      binding.numbers = &*numbers;
    }
    const auto manifest =
        ReadSignedManifest(key, manifestPath, place.folder + kManifestSignatureFileName,
                           place.releaseFolders, refusal, &absent, binding);
    if (!manifest) {
      if (!absent) {
        outcome.Take(Finding::kManifestRefused,
                     "manifesto recusado em " + manifestPath + ": " + refusal);
      }
      continue;
    }
    const ManifestEntry* entry = manifest->Find(relativePath);
    if (!entry) {
      outcome.Take(Finding::kNotListed, "não consta de " + manifestPath);
      continue;
    }
    // The size first: a file of another size is not read at all.
    if (!size) size = file.Size();
    if (*size != entry->size) {
      outcome.Take(Finding::kDifferent, "tamanho " + std::to_string(*size) + " em vez de " +
                                            std::to_string(entry->size) + " segundo " +
                                            manifestPath);
      continue;
    }
    if (!digest) digest = file.Sha256();
    if (*digest != entry->digest) {
      outcome.Take(Finding::kDifferent, "SHA-256 difere do publicado em " + manifestPath);
      continue;
    }
    return std::nullopt;
  }
  return outcome.reason;
}

// Why the pinned file, published as publishedPath, is not vouched for; nothing when it is.
std::optional<std::string> Refusal(const Launcher& launcher, const platform::PinnedFile& file,
                                   const std::string& publishedPath) {
  std::string relativePath;
  const std::vector<ManifestPlace> places = PlacesFor(launcher, publishedPath, relativePath);
  if (places.empty()) return std::string("fora das pastas publicadas");
  std::string keyProblem;
  const auto key = ReleaseKey(launcher, keyProblem);
  if (!key) return keyProblem;
  return Vouch(*key, places, relativePath, file);
}

// Whether the file is the launcher's own running file where it has just put it, with the running
// program's bytes.
bool HoldsRunningProgram(const Launcher& launcher, const std::string& path,
                         const platform::PinnedFile& file) {
  if (launcher.ownProgramCopy.empty() || !launcher.runningProgramDigest ||
      !platform::EqualIgnoringCase(path, launcher.ownProgramCopy)) {
    return false;
  }
  try {
    return file.Sha256() == *launcher.runningProgramDigest;
  } catch (const std::exception&) {
    return false;
  }
}

// Never throws: a file that cannot be read is refused for that.
template <typename Check>
std::optional<std::string> RefusalOrUnreadable(Check check) {
  try {
    return check();
  } catch (const std::exception& error) {
    return std::string("arquivo ilegível, ") + error.what();
  }
}

// The first manifest of places that vouches for the file, checked with the deployment's release
// key; the reason none did otherwise. Never throws.
std::optional<std::string> VouchWithReleaseKey(const Launcher& launcher,
                                               const std::vector<ManifestPlace>& places,
                                               const std::string& relativePath,
                                               const platform::PinnedFile& file) {
  return RefusalOrUnreadable([&]() -> std::optional<std::string> {
    std::string keyProblem;
    const auto key = ReleaseKey(launcher, keyProblem);
    if (!key) return keyProblem;
    return Vouch(*key, places, relativePath, file);
  });
}

// The entry of relativePath in the first manifest of places that is signed and lists it. The
// numbers of a fresh place are not looked at: this names what to expect, and vouches for nothing.
std::optional<ArquivoEsperado> FirstListing(
    const Launcher& launcher, const std::vector<ManifestPlace>& places,
    const std::string& relativePath, const std::optional<platform::Sha256Digest>& installed) {
  try {
    std::string refusal;
    const auto key = ReleaseKey(launcher, refusal);
    if (!key) return std::nullopt;
    for (const ManifestPlace& place : places) {
      const auto manifest = ReadSignedManifest(
          *key, place.folder + kManifestFileName, place.folder + kManifestSignatureFileName,
          place.releaseFolders, refusal, nullptr, place.binding);
      if (!manifest) continue;
      const ManifestEntry* entry = manifest->Find(relativePath);
      if (!entry) continue;
      ArquivoEsperado expected{*entry, std::nullopt};
      if (installed) {
        if (const ManifestEntry* patch = manifest->FindPatch(*installed, relativePath)) {
          expected.patch = *patch;
        }
      }
      return expected;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// The places of RecusaDaVersaoAdmitida.
std::vector<ManifestPlace> AdmittedPlaces(const Launcher& launcher,
                                          const std::string& releaseFolder) {
  const std::string& channel = launcher.state.releaseChannel;
  std::vector<std::string> updateFolders = {kStoreModuleReleaseFolder};
  if (IsManifestFolderName(channel)) updateFolders.push_back(channel);
  return {{kUpdateFolder, updateFolders, AdmittedVersion(launcher, channel), true},
          {KeptManifestFolder(releaseFolder), {releaseFolder}, AdmittedVersion(launcher, channel)}};
}

}  // namespace

std::optional<ArquivoEsperado> EntradaEsperada(
    const Launcher& launcher, const std::string& publishedPath, const std::string& admittedFrom,
    const std::optional<platform::Sha256Digest>& installed) {
  if (!admittedFrom.empty()) {
    if (UpperAsciiLetters(publishedPath).rfind(UpperAsciiLetters(kInstallRoot), 0) != 0) {
      return std::nullopt;
    }
    return FirstListing(launcher, AdmittedPlaces(launcher, admittedFrom),
                        publishedPath.substr(kInstallRoot.size()), installed);
  }
  std::string relativePath;
  const std::vector<ManifestPlace> places = PlacesFor(launcher, publishedPath, relativePath);
  return FirstListing(launcher, places, relativePath, installed);
}

std::optional<ArquivoEsperado> EntradaEsperadaDaPasta(
    const Launcher& launcher, const std::string& relativePath, const std::string& releaseFolder,
    const ManifestBinding& binding, const std::optional<platform::Sha256Digest>& installed) {
  return FirstListing(launcher, {{KeptManifestFolder(releaseFolder), {releaseFolder}, binding}},
                      relativePath, installed);
}

std::optional<std::string> RecusaDoVinculo(const ReleaseManifest& manifest,
                                           const ManifestBinding& binding) {
  if (binding.numbers) {
    const unsigned long long highest = binding.numbers->Highest(manifest.Folder());
    if (manifest.IsLegacy() && highest > 0) {
      return "manifesto do formato antigo, sem versão e número; já foi aceito o de número " +
             std::to_string(highest) + " da pasta " + manifest.Folder();
    }
    if (manifest.Number() < highest) {
      return "manifesto antigo: número " + std::to_string(manifest.Number()) +
             ", já foi aceito o " + std::to_string(highest) + " da pasta " + manifest.Folder();
    }
  }
  if (binding.version && !manifest.IsLegacy() &&
      platform::EqualIgnoringCase(manifest.Folder(), binding.versionFolder) &&
      manifest.Version() != *binding.version) {
    return "manifesto da versão " + manifest.VersionText() + ", não da versão admitida " +
           FormatNumber(*binding.version, ".");
  }
  return std::nullopt;
}

std::optional<ManifestNumbers> LerNumerosDosManifestos(std::string& refusal) {
  const std::string path = kManifestsFolder + kManifestNumbersFileName;
  try {
    if (!platform::FileExists(path)) return ManifestNumbers();
    if (platform::FileSize(path) > kManifestNumbersMaxSize) {
      refusal = "registro de números dos manifestos ilegível em " + path + ": grande demais";
      return std::nullopt;
    }
    std::string why;
    auto numbers = ManifestNumbers::Parse(platform::ReadFileBytes(path), why);
    if (!numbers) refusal = "registro de números dos manifestos ilegível em " + path + ": " + why;
    return numbers;
  } catch (const std::exception& error) {
    refusal = "registro de números dos manifestos ilegível em " + path + ": " + error.what();
    return std::nullopt;
  }
}

void GuardarNumeroDoManifesto(Launcher& launcher, const ReleaseManifest& manifest) {
  if (manifest.IsLegacy()) return;
  std::string refusal;
  auto numbers = LerNumerosDosManifestos(refusal);
  if (!numbers) throw std::runtime_error(refusal);
  if (!numbers->Raise(manifest.Folder(), manifest.Number())) return;
  const std::string path = kManifestsFolder + kManifestNumbersFileName;
  RecusarLigacoes(launcher, path);
  platform::MakeDirectories(kManifestsFolder);
  platform::WriteFileDurably(path, numbers->Text());
}

std::optional<ReleaseManifest> LerManifestoAssinado(const Launcher& launcher,
                                                    const std::string& manifestPath,
                                                    const std::string& signaturePath,
                                                    const std::vector<std::string>& releaseFolders,
                                                    std::string& refusal, bool* absent,
                                                    const ManifestBinding& binding) {
  if (absent) *absent = false;
  const auto key = ReleaseKey(launcher, refusal);
  if (!key) return std::nullopt;
  return ReadSignedManifest(*key, manifestPath, signaturePath, releaseFolders, refusal, absent,
                            binding);
}

std::optional<std::string> RecusaDaVersaoAdmitida(const Launcher& launcher,
                                                  const platform::PinnedFile& file,
                                                  const std::string& relativePath,
                                                  const std::string& releaseFolder) {
  return VouchWithReleaseKey(launcher, AdmittedPlaces(launcher, releaseFolder), relativePath, file);
}

std::optional<std::string> RecusaPeloManifestoDaPasta(const Launcher& launcher,
                                                      const platform::PinnedFile& file,
                                                      const std::string& relativePath,
                                                      const std::string& releaseFolder,
                                                      const ManifestBinding& binding) {
  return VouchWithReleaseKey(launcher,
                             {{KeptManifestFolder(releaseFolder), {releaseFolder}, binding}},
                             relativePath, file);
}

bool VerificarIntegridade(Launcher& launcher, const std::string& programPath) {
  return VerificarIntegridade(launcher, programPath, programPath);
}

bool VerificarIntegridade(Launcher& launcher, const std::string& programPath,
                          const std::string& publishedPath) {
  return FixarProgramaVerificado(launcher, programPath, publishedPath).has_value();
}

std::optional<platform::PinnedFile> FixarProgramaVerificado(Launcher& launcher,
                                                            const std::string& programPath,
                                                            const std::string& publishedPath) {
  if (!platform::FileExists(programPath)) return std::nullopt;
  std::optional<platform::PinnedFile> pinned;
  std::optional<std::string> refusal;
  try {
    pinned.emplace(programPath);
  } catch (const std::exception& error) {
    refusal = std::string("arquivo ilegível, ") + error.what();
  }
  if (pinned) {
    // The launcher's own bytes where it has just moved them came from no release; they start
    // again as they are, but only they: another file put under that name meanwhile is checked.
    const bool ownCopy = HoldsRunningProgram(launcher, programPath, *pinned);
    if (ownCopy) return pinned;
    refusal = RecusaDoArquivo(launcher, *pinned, publishedPath);
  }
  if (!refusal) return pinned;
  RegistrarLog(launcher.log, "Arquivo não confere com a versão publicada: " + programPath + " (" +
                                 *refusal + ")");
  return std::nullopt;
}

std::optional<std::string> RecusaDoArquivo(const Launcher& launcher,
                                           const platform::PinnedFile& file,
                                           const std::string& publishedPath) {
  return RefusalOrUnreadable([&] { return Refusal(launcher, file, publishedPath); });
}

std::string ManifestoEssenciaisAoLado(const Launcher& launcher) {
  return launcher.ProgramFolder() + "Manifestos\\" + kEssentialsReleaseFolder + "\\";
}

std::optional<std::string> RecusaDaBiblioteca(const Launcher& launcher,
                                              const platform::PinnedFile& file,
                                              const std::string& publishedName) {
  const std::vector<std::string> essentials = {kEssentialsReleaseFolder};
  std::vector<ManifestPlace> places = {{ManifestoEssenciaisAoLado(launcher), essentials}};
  if (!platform::EqualIgnoringCase(places.front().folder,
                                   KeptManifestFolder(kEssentialsReleaseFolder))) {
    places.push_back({KeptManifestFolder(kEssentialsReleaseFolder), essentials});
  }
  const auto refusal = VouchWithReleaseKey(launcher, places, publishedName, file);
  if (!refusal) return refusal;
  // The installation puts the Firebird client of the installed suite where the launcher loads
  // it; those bytes are vouched for as the suite's own file.
  if (platform::EqualIgnoringCase(publishedName, "fbclient.dll")) {
    for (const char* folder : {"SERVER\\", "PDV\\"}) {
      if (!RecusaDoArquivo(launcher, file, kInstallRoot + folder + publishedName)) {
        return std::nullopt;
      }
    }
  }
  return refusal;
}

}  // namespace rz
