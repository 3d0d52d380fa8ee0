#pragma once

#include <string>

#include "context/launcher.h"

namespace rz {

// Where the reports that could not be delivered wait for a later visit: the install root, which
// only the launcher's administrators may write.
extern const std::string kOutcomeQueuePath;
// How many reports the queue keeps at most; the oldest go first.
inline constexpr size_t kOutcomeQueueRoom = 20;

// Tells the vendor how this visit ended (the outcome its steps noted; nothing when none did), with
// the reports that earlier visits could not deliver, oldest first. Meant for the end of the
// visit, after its programs have started: it opens a session of its own with short time limits,
// and whatever it cannot deliver (offline, refused, too slow) goes to the queue. Never throws
// and never logs on the till's screen: it is the vendor's business, not the shop's.
void EnviarResultadoDaVisita(Launcher& launcher) noexcept;

// Puts this visit's report in the queue without trying the database: for a launcher that ends
// to restart, whose restarted visit delivers it once its programs have started.
void GuardarResultadoDaVisita(Launcher& launcher) noexcept;

}  // namespace rz
