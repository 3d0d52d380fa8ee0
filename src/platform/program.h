#pragma once

#include <string>

namespace rz::platform {

// The running program file as a Windows path, and its folder with a trailing "\".
std::string ProgramPath();
std::string ProgramFolder();

}  // namespace rz::platform
