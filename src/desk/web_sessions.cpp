#include "desk/web_sessions.h"

#include <algorithm>
#include <utility>

#include "desk/hex.h"
#include "desk/password_hash.h"
#include "platform/crypto.h"
#include "platform/posix/password_crypto.h"

namespace rz::desk {
namespace {

constexpr size_t kTokenBytes = 32;

// Sessions are kept by a digest of their token: a lookup's time tells nothing of the token.
std::string Key(const std::string& token) {
  const platform::Sha256Digest digest = platform::Sha256(token);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

SessionBook::SessionBook(Users users, Clock clock)
    : users_(std::move(users)), clock_(std::move(clock)) {}

bool SessionBook::Paused(const std::map<std::string, Failures>& book, const std::string& key,
                         std::chrono::steady_clock::time_point now) const {
  const auto found = book.find(key);
  return found != book.end() && found->second.pausedUntil > now;
}

void SessionBook::NoteFailure(std::map<std::string, Failures>& book, const std::string& key,
                              std::chrono::steady_clock::time_point now) {
  Failures& failures = book[key];
  if (failures.count == 0 || now - failures.first > kFailureWindow) {
    failures = Failures{0, now, {}};
  }
  ++failures.count;
  if (failures.count < kFailuresBeforePause) return;
  const int doublings = std::min(failures.count - kFailuresBeforePause, 10);
  const auto pause =
      std::min<std::chrono::steady_clock::duration>(kFirstPause * (1 << doublings), kLongestPause);
  failures.pausedUntil = now + pause;
}

LoginOutcome SessionBook::LogIn(const std::string& user, const std::string& password,
                                const std::string& address, std::string& token) {
  const auto now = clock_();
  {
    const std::lock_guard lock(mutex_);
    if (Paused(failuresByUser_, user, now) || Paused(failuresByAddress_, address, now)) {
      NoteFailure(failuresByUser_, user, now);
      NoteFailure(failuresByAddress_, address, now);
      return LoginOutcome::kThrottled;
    }
  }
  // A hash of the same cost for names that have none, so that the time of an answer does not
  // tell which users exist.
  static const std::string kNobody = HashPassword("ninguém");
  const std::map<std::string, std::string> users = users_();
  const auto found = users.find(user);
  const bool matches = PasswordMatches(password, found == users.end() ? kNobody : found->second);
  const std::lock_guard lock(mutex_);
  if (found == users.end() || !matches) {
    NoteFailure(failuresByUser_, user, now);
    NoteFailure(failuresByAddress_, address, now);
    return LoginOutcome::kRefused;
  }
  failuresByUser_.erase(user);
  failuresByAddress_.erase(address);
  token = Hex(platform::posix::RandomBytes(kTokenBytes));
  WebSession session{user, Hex(platform::posix::RandomBytes(kTokenBytes)), now + kLifetime, "",
                     found->second};
  // Expired sessions go whenever someone logs in.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second.expires < now ? sessions_.erase(it) : ++it;
  }
  sessions_.emplace(Key(token), std::move(session));
  return LoginOutcome::kLoggedIn;
}

std::optional<WebSession> SessionBook::Find(const std::string& token) {
  const std::map<std::string, std::string> users = users_();
  const auto now = clock_();
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end()) return std::nullopt;
  const auto user = users.find(found->second.user);
  if (found->second.expires < now || user == users.end() ||
      user->second != found->second.passwordHash) {
    sessions_.erase(found);
    return std::nullopt;
  }
  return found->second;
}

void SessionBook::LogOut(const std::string& token) {
  const std::lock_guard lock(mutex_);
  sessions_.erase(Key(token));
}

void SessionBook::SetNotice(const std::string& token, const std::string& notice) {
  const std::lock_guard lock(mutex_);
  if (const auto found = sessions_.find(Key(token)); found != sessions_.end()) {
    found->second.notice = notice;
  }
}

std::string SessionBook::TakeNotice(const std::string& token) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end()) return {};
  return std::exchange(found->second.notice, std::string());
}

}  // namespace rz::desk
