#pragma once

#include <string>

namespace rz::platform::posix {

// Whether every address a host name or address text stands for is this machine's loopback
// (127.0.0.0/8, ::1): the name is resolved, not read as text ("127.evil" is a name like any
// other). One that does not resolve is not.
bool ResolvesToLoopbackOnly(const std::string& name);

}  // namespace rz::platform::posix
