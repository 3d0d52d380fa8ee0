#pragma once

#include <openssl/err.h>

#include <string>

#include "platform/os_error.h"

namespace rz::platform::posix {

// The thread's error queue is shared with every other user of libcrypto in the process (libcurl
// among them): whatever a failure left there is taken out with its message, never left behind.
[[noreturn]] inline void ThrowOpenSslError(const std::string& what) {
  const unsigned long error = ERR_get_error();
  ERR_clear_error();
  char text[256] = "unknown error";
  if (error != 0) ERR_error_string_n(error, text, sizeof text);
  throw OsError(std::string(text) + " (" + what + ")");
}

}  // namespace rz::platform::posix
