/*
 * Names the effective user and reads a line from standard input, hiding what is typed when that
 * input is a terminal.
 */
#include "platform/posix/terminal_user.h"

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace rz::platform::posix {
namespace {

// Echo off on the terminal while the object lives.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also discards input typed before the prompt. The destructor restores the settings
    // only if this change succeeded.
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::string CurrentUserName() {
  const passwd* account = getpwuid(geteuid());
  return account != nullptr && account->pw_name != nullptr ? account->pw_name
                                                           : "uid " + std::to_string(geteuid());
}

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  std::string line;
  if (isatty(STDIN_FILENO)) {
    std::cerr << prompt << std::flush;
    bool read = false;
    {
      // The inner block restores echo as soon as the line is read, whether or not reading worked.
      const EchoOff quiet;
      read = static_cast<bool>(std::getline(std::cin, line));
    }
    // The user's Enter was not echoed, so the cursor is moved on here.
    std::cerr << '\n';
    if (!read) return std::nullopt;
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  // getline removes only the line feed of a CR LF pair.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace rz::platform::posix
