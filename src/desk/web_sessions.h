#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rz::desk {

// A logged-in user of the page: the token of its cookie names it, the form token guards its
// actions against forged cross-site requests (a form on another site cannot read it).
struct WebSession {
  std::string user;
  std::string formToken;
  std::chrono::steady_clock::time_point expires;
  std::string notice;  // a line for the next page, shown once
};

// The sessions of the page, in memory: a restart of the page logs everyone out. Safe to use
// from the server's threads at once.
class SessionBook {
 public:
  // How long a login lasts.
  static constexpr std::chrono::hours kLifetime{8};

  explicit SessionBook(std::map<std::string, std::string> users);

  // The token of a new session when the password matches the user's stored hash; nothing
  // otherwise (an unknown user costs the same time as a wrong password).
  std::optional<std::string> LogIn(const std::string& user, const std::string& password);
  std::optional<WebSession> Find(const std::string& token);
  void LogOut(const std::string& token);
  void SetNotice(const std::string& token, const std::string& notice);
  // The notice, taken out.
  std::string TakeNotice(const std::string& token);

 private:
  std::map<std::string, std::string> users_;
  std::mutex mutex_;
  std::map<std::string, WebSession> sessions_;
};

}  // namespace rz::desk
