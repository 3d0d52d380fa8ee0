#pragma once

#include <cstdint>
#include <string>

namespace rz::desk {

// The program code the gate works out for a channel folder: 0 for "Estavel", 1 for "Beta", 2
// for the store module's "Ruvelina", -1 for any other.
std::int32_t ProgramOfChannel(const std::string& channel);

// How the desk names a program code: its channel, or what it stands for.
std::string ProgramName(std::int32_t program);

}  // namespace rz::desk
