#include "platform/posix/power_cut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/crash_points.h"
#include "platform/environment.h"

namespace rz::platform::posix {
namespace {

// An entry change that no sync has reached yet, undone at the cut.
struct EntryChange {
  enum class Kind { kMade, kRenamed, kRemoved };
  Kind kind;
  std::string from;  // kRenamed only
  std::string path;
  // What lay at path before (kRenamed over a file) or what went (kRemoved), as the disk holds it.
  std::optional<std::string> bytesBefore;
  mode_t modeBefore = 0644;
};

struct Ledger {
  std::mutex lock;
  // The bytes the disk holds for each file written since its last sync, by its current path.
  std::map<std::string, std::string> durableBytes;
  std::vector<EntryChange> entries;
};

Ledger& TheLedger() {
  static Ledger ledger;
  return ledger;
}

mode_t CurrentMode(const std::string& hostPath) {
  struct stat info {};
  return ::stat(hostPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
}

std::optional<std::string> CurrentBytes(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

// The bytes the disk holds for a file: the ledger's when it was written since its last sync.
std::optional<std::string> DiskBytes(Ledger& ledger, const std::string& hostPath) {
  const auto known = ledger.durableBytes.find(hostPath);
  if (known != ledger.durableBytes.end()) return known->second;
  return CurrentBytes(hostPath);
}

// The file's own mode stays; a file made again gets the mode it had.
void PutBytes(const std::string& hostPath, const std::string& bytes, mode_t mode) noexcept {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) break;
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
}

}  // namespace

bool PowerCutArmed() noexcept {
  static const bool armed = [] {
    try {
      return ArmedCrashPoint() != 0 &&
             EnvironmentValue("RIZUVIVA_CRASH_POWER_CUT").value_or("") == "1";
    } catch (...) {
      return false;
    }
  }();
  return armed;
}

void PowerCutBeforeWrite(const std::string& hostPath) {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  const std::lock_guard<std::mutex> hold(ledger.lock);
  if (ledger.durableBytes.count(hostPath)) return;
  // A file about to be made holds nothing on the disk until it is synced.
  ledger.durableBytes[hostPath] = CurrentBytes(hostPath).value_or("");
}

void PowerCutMade(const std::string& hostPath) {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  const std::lock_guard<std::mutex> hold(ledger.lock);
  ledger.entries.push_back({EntryChange::Kind::kMade, "", hostPath, std::nullopt, 0644});
}

void PowerCutRenamed(const std::string& fromHost, const std::string& toHost) {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  const std::lock_guard<std::mutex> hold(ledger.lock);
  // Called before the rename: what lies at the target goes with it.
  EntryChange change{EntryChange::Kind::kRenamed, fromHost, toHost, DiskBytes(ledger, toHost),
                     CurrentMode(toHost)};
  ledger.durableBytes.erase(toHost);
  const auto moving = ledger.durableBytes.find(fromHost);
  if (moving != ledger.durableBytes.end()) {
    ledger.durableBytes[toHost] = moving->second;
    ledger.durableBytes.erase(moving);
  }
  ledger.entries.push_back(std::move(change));
}

void PowerCutBeforeRemove(const std::string& hostPath) {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  const std::lock_guard<std::mutex> hold(ledger.lock);
  EntryChange change{EntryChange::Kind::kRemoved, "", hostPath, DiskBytes(ledger, hostPath),
                     CurrentMode(hostPath)};
  ledger.durableBytes.erase(hostPath);
  ledger.entries.push_back(std::move(change));
}

void PowerCutSynced(const std::string& hostPath) {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  const std::lock_guard<std::mutex> hold(ledger.lock);
  ledger.entries.clear();
  if (!hostPath.empty()) ledger.durableBytes.erase(hostPath);
}

void PowerCutSyncedAll() {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  const std::lock_guard<std::mutex> hold(ledger.lock);
  ledger.entries.clear();
  ledger.durableBytes.clear();
}

void PowerCutUndoUnsynced() noexcept {
  if (!PowerCutArmed()) return;
  Ledger& ledger = TheLedger();
  // Another thread may hold the lock for ever once this one kills the process; taking it here
  // keeps the ledger whole while it is read.
  const std::lock_guard<std::mutex> hold(ledger.lock);
  for (const auto& [path, bytes] : ledger.durableBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      PutBytes(path, bytes, info.st_mode & 07777);
    }
  }
  for (auto change = ledger.entries.rbegin(); change != ledger.entries.rend(); ++change) {
    switch (change->kind) {
      case EntryChange::Kind::kMade:
        ::unlink(change->path.c_str());
        break;
      case EntryChange::Kind::kRenamed:
        ::rename(change->path.c_str(), change->from.c_str());
        if (change->bytesBefore) PutBytes(change->path, *change->bytesBefore, change->modeBefore);
        break;
      case EntryChange::Kind::kRemoved:
        if (change->bytesBefore) PutBytes(change->path, *change->bytesBefore, change->modeBefore);
        break;
    }
  }
}

}  // namespace rz::platform::posix
