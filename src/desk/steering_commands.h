#pragma once

#include <functional>
#include <map>
#include <string>

#include "desk/command_line.h"
#include "desk/desk_settings.h"

namespace rz::desk {

using Command = std::function<int(const Parsed&, const DeskSettings&)>;

// The command line's steering of a version under way (halt, resume, quota, schedule,
// threshold, withdraw), the automatic halt for a timer (vigiar) and the page's roles (role), by
// command name.
std::map<std::string, Command> SteeringCommands();

}  // namespace rz::desk
