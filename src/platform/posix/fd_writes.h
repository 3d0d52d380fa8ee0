#pragma once

#include <string>
#include <string_view>

// The posix layer's errors of system calls, and whole writes to a descriptor.
namespace rz::platform::posix {

// An OsError with the system's text for error, naming what it was about.
[[noreturn]] void ThrowErrno(const std::string& what, int error);

// Writes all of bytes to fd, going on after a short or interrupted write; an error names shown.
void WriteAllOrThrow(int fd, std::string_view bytes, const std::string& shown);

}  // namespace rz::platform::posix
