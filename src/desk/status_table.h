#pragma once

#include <string>

#include "desk/release_store.h"

namespace rz::desk {

// Each program code's versions as a text table, newest first: the release moment, the daily
// quota, whether it was cancelled, and how many machines registered on each day.
std::string StatusTable(ReleaseStore& store);

}  // namespace rz::desk
