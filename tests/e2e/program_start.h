#pragma once

#include <string>

namespace rz::test {

// Starts a program (a Windows path) as Windows starts it, the launcher at logon or the downloader
// at the end of a visit, and waits for it and for every launcher and downloader it starts; the
// exit code of the first.
int StartAndWait(const std::string& program, const std::string& arguments = "");

}  // namespace rz::test
