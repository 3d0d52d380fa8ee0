#pragma once

#include <cstdint>
#include <string>

#include "context/launcher.h"
#include "platform/crypto.h"

namespace rz {

// A partial older than this belongs to a release the till has most likely moved past.
inline constexpr std::int64_t kPartialMaxAgeSeconds = 7 * 24 * 3600;
// All partials together stay within this; the oldest go first.
inline constexpr unsigned long long kPartialsMaxBytes = 1ull << 30;

// Where what arrived of the file published with that SHA-256 is kept: kPartialDownloadsFolder +
// its 64 lowercase hex digits + ".rzpart".
std::string CaminhoParcial(const platform::Sha256Digest& digest);

// Where a patch with that SHA-256 lies once it is whole, until it has been applied: the same
// folder, the same digits and ".zst" (left over, it goes with the next clean-up).
std::string CaminhoDaCorrecao(const platform::Sha256Digest& digest);

// Where a patch makes the file with that SHA-256, apart from the file's own partial (which a
// patch that fails leaves to go on from): ".refeito" (left over, it goes with the next clean-up).
std::string CaminhoRefeito(const platform::Sha256Digest& digest);

struct PartialLimits {
  std::int64_t maxAgeSeconds = kPartialMaxAgeSeconds;
  unsigned long long maxBytes = kPartialsMaxBytes;
  // Seconds since 1970-01-01 UTC; 0 takes the clock's.
  std::int64_t now = 0;
};

// Clears the partials' folder of what has no business there (anything not named as a partial,
// links and folders included), of partials older than maxAgeSeconds, and then of the oldest
// partials until the others and room more bytes fit within maxBytes. keep (the
// partial about to continue) goes only for its age. Best effort: never throws; a link on the way
// to the folder leaves it alone.
void LimparParciais(Launcher& launcher, const std::string& keep, unsigned long long room,
                    const PartialLimits& limits = {});

}  // namespace rz
