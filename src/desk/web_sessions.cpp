#include "desk/web_sessions.h"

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

SessionBook::SessionBook(std::map<std::string, std::string> users) : users_(std::move(users)) {}

std::optional<std::string> SessionBook::LogIn(const std::string& user,
                                              const std::string& password) {
  // A hash of the same cost for names that have none, so that the time of an answer does not
  // tell which users exist.
  static const std::string kNobody = HashPassword("ninguém");
  const auto found = users_.find(user);
  const bool matches = PasswordMatches(password, found == users_.end() ? kNobody : found->second);
  if (found == users_.end() || !matches) return std::nullopt;
  const std::string token = Hex(platform::posix::RandomBytes(kTokenBytes));
  WebSession session{user, Hex(platform::posix::RandomBytes(kTokenBytes)),
                     std::chrono::steady_clock::now() + kLifetime, ""};
  const std::lock_guard lock(mutex_);
  // Expired sessions go whenever someone logs in.
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    it = it->second.expires < std::chrono::steady_clock::now() ? sessions_.erase(it) : ++it;
  }
  sessions_.emplace(Key(token), std::move(session));
  return token;
}

std::optional<WebSession> SessionBook::Find(const std::string& token) {
  const std::lock_guard lock(mutex_);
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end()) return std::nullopt;
  if (found->second.expires < std::chrono::steady_clock::now()) {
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
