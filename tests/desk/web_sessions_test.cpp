// The page's logins: the users as the settings say now, and the pause that a run of wrong
// passwords earns a user and an address.
#include "desk/web_sessions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "desk/password_hash.h"

namespace rz::desk {
namespace {

class WebSessionsTest : public testing::Test {
 protected:
  WebSessionsTest() : book_([this] { return users_; }, [this] { return now_; }) {
    users_["ana"] = HashPassword("senha da ana");
    users_["bia"] = HashPassword("senha da bia");
  }

  LoginOutcome LogIn(const std::string& user, const std::string& password,
                     const std::string& address = "10.0.0.1") {
    std::string token;
    const LoginOutcome outcome = book_.LogIn(user, password, address, token);
    if (outcome == LoginOutcome::kLoggedIn) last_ = token;
    return outcome;
  }

  std::map<std::string, std::string> users_;
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  SessionBook book_;
  std::string last_;
};

// A password changed or a user removed in the settings counts at once, without a restart.
TEST_F(WebSessionsTest, TheSettingsAsTheyAreNowDecide) {
  ASSERT_EQ(LogIn("ana", "senha da ana"), LoginOutcome::kLoggedIn);
  const std::string ana = last_;
  ASSERT_EQ(LogIn("bia", "senha da bia", "10.0.0.2"), LoginOutcome::kLoggedIn);
  const std::string bia = last_;
  EXPECT_TRUE(book_.Find(ana));

  users_["ana"] = HashPassword("outra senha");
  EXPECT_FALSE(book_.Find(ana));  // her session ends with her old password
  EXPECT_EQ(LogIn("ana", "senha da ana"), LoginOutcome::kRefused);
  EXPECT_EQ(LogIn("ana", "outra senha"), LoginOutcome::kLoggedIn);

  users_.erase("bia");
  EXPECT_FALSE(book_.Find(bia));
  EXPECT_EQ(LogIn("bia", "senha da bia", "10.0.0.2"), LoginOutcome::kRefused);
}

// Wrong passwords earn a pause: for the user from any address, and for the address whatever
// user it tries; the right password waits it out as well, and a success clears the count.
TEST_F(WebSessionsTest, ARunOfWrongPasswordsEarnsAPause) {
  for (int i = 0; i < SessionBook::kFailuresBeforePause; ++i) {
    EXPECT_EQ(LogIn("ana", "errada", "10.0.0.1"), LoginOutcome::kRefused) << i;
  }
  EXPECT_EQ(LogIn("ana", "senha da ana", "10.0.0.9"), LoginOutcome::kThrottled);  // the user
  EXPECT_EQ(LogIn("bia", "senha da bia", "10.0.0.1"), LoginOutcome::kThrottled);  // the address
  EXPECT_EQ(LogIn("bia", "senha da bia", "10.0.0.3"), LoginOutcome::kLoggedIn);

  now_ += SessionBook::kLongestPause;
  EXPECT_EQ(LogIn("ana", "senha da ana", "10.0.0.9"), LoginOutcome::kLoggedIn);
  EXPECT_EQ(LogIn("ana", "errada", "10.0.0.9"), LoginOutcome::kRefused);  // counted from zero
  EXPECT_EQ(LogIn("ana", "senha da ana", "10.0.0.9"), LoginOutcome::kLoggedIn);

  // Failures spread wider than the window never add up to a pause.
  for (int i = 0; i < 2 * SessionBook::kFailuresBeforePause; ++i) {
    EXPECT_EQ(LogIn("bia", "errada", "10.0.0.4"), LoginOutcome::kRefused) << i;
    now_ += SessionBook::kFailureWindow / (SessionBook::kFailuresBeforePause - 1) +
            std::chrono::seconds(1);
  }
}

}  // namespace
}  // namespace rz::desk
