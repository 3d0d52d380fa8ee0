#pragma once

#include <chrono>
#include <functional>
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
  std::string notice;        // a line for the next page, shown once
  std::string passwordHash;  // the user's hash when the session began
};

// How a login went.
enum class LoginOutcome { kLoggedIn, kRefused, kThrottled };

// The sessions of the page, in memory: a restart of the page logs everyone out. Safe to use
// from the server's threads at once.
//
// The users are read again at every login and every request (users()), so that a password
// changed or a user removed in the settings counts at once: a session whose user is gone or whose
// password hash changed ends. Failed logins are counted per user and per address: after
// kFailuresBeforePause of them within kFailureWindow, that user or address is turned away for a
// pause that doubles with every further failure (at most kLongestPause), right answer or not.
class SessionBook {
 public:
  // How long a login lasts.
  static constexpr std::chrono::hours kLifetime{8};
  static constexpr int kFailuresBeforePause = 5;
  static constexpr std::chrono::minutes kFailureWindow{10};
  static constexpr std::chrono::seconds kFirstPause{30};
  static constexpr std::chrono::minutes kLongestPause{15};

  using Users = std::function<std::map<std::string, std::string>()>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit SessionBook(Users users, Clock clock = std::chrono::steady_clock::now);

  // A new session when the password matches the user's stored hash (token set); refused
  // otherwise (an unknown user costs the same time as a wrong password), or throttled.
  LoginOutcome LogIn(const std::string& user, const std::string& password,
                     const std::string& address, std::string& token);
  std::optional<WebSession> Find(const std::string& token);
  void LogOut(const std::string& token);
  void SetNotice(const std::string& token, const std::string& notice);
  // The notice, taken out.
  std::string TakeNotice(const std::string& token);

 private:
  struct Failures {
    int count = 0;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point pausedUntil;
  };

  bool Paused(const std::map<std::string, Failures>& book, const std::string& key,
              std::chrono::steady_clock::time_point now) const;
  void NoteFailure(std::map<std::string, Failures>& book, const std::string& key,
                   std::chrono::steady_clock::time_point now);

  Users users_;
  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, WebSession> sessions_;
  std::map<std::string, Failures> failuresByUser_;
  std::map<std::string, Failures> failuresByAddress_;
};

}  // namespace rz::desk
