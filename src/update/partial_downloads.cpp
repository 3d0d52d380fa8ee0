#include "update/partial_downloads.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "core/layout.h"
#include "core/release_manifest.h"
#include "platform/files.h"
#include "platform/unicode.h"
#include "system/link_guard.h"

namespace rz {
namespace {

constexpr std::string_view kPartialSuffix = ".rzpart";
constexpr size_t kDigestDigits = 64;

bool IsPartialName(const std::string& name) {
  return name.size() == kDigestDigits + kPartialSuffix.size() &&
         name.compare(kDigestDigits, std::string::npos, kPartialSuffix) == 0 &&
         name.find_first_not_of("0123456789abcdef") == kDigestDigits;
}

void RemoveQuietly(const std::string& path) noexcept {
  try {
    platform::RemoveFile(path);
  } catch (const std::exception&) {
    // Tried again at the next download.
  }
}

}  // namespace

std::string CaminhoParcial(const platform::Sha256Digest& digest) {
  return kPartialDownloadsFolder + DigestText(digest) + std::string(kPartialSuffix);
}

std::string CaminhoDaCorrecao(const platform::Sha256Digest& digest) {
  return kPartialDownloadsFolder + DigestText(digest) + ".zst";
}

std::string CaminhoRefeito(const platform::Sha256Digest& digest) {
  return kPartialDownloadsFolder + DigestText(digest) + ".refeito";
}

void LimparParciais(Launcher& launcher, const std::string& keep, unsigned long long room,
                    const PartialLimits& limits) {
  try {
    if (PassaPorLigacao(launcher, kPartialDownloadsFolder) ||
        !platform::DirectoryExists(kPartialDownloadsFolder)) {
      return;
    }
    const std::int64_t now = limits.now != 0
                                 ? limits.now
                                 : std::chrono::duration_cast<std::chrono::seconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count();
    struct Kept {
      std::string path;
      std::int64_t written;
      unsigned long long size;
    };
    std::vector<Kept> kept;
    unsigned long long total = 0;
    for (const platform::FolderEntry& entry : platform::FolderEntries(kPartialDownloadsFolder)) {
      const std::string path = kPartialDownloadsFolder + entry.name;
      if (entry.kind != platform::FolderEntryKind::kFile || !IsPartialName(entry.name)) {
        // A folder of its own is left; nothing else but partials belongs here.
        if (entry.kind != platform::FolderEntryKind::kFolder) RemoveQuietly(path);
        continue;
      }
      const std::int64_t written = platform::FileWriteTime(path);
      if (now - written > limits.maxAgeSeconds) {
        RemoveQuietly(path);
        continue;
      }
      const unsigned long long size = platform::FileSize(path);
      total += size;
      if (!platform::EqualIgnoringCase(path, keep)) kept.push_back({path, written, size});
    }
    std::sort(kept.begin(), kept.end(),
              [](const Kept& a, const Kept& b) { return a.written < b.written; });
    for (const Kept& partial : kept) {
      if (total + room <= limits.maxBytes) break;
      RemoveQuietly(partial.path);
      total -= partial.size;
    }
  } catch (const std::exception&) {
    // Partials are a saving, never a reason for a download to fail.
  }
}

}  // namespace rz
