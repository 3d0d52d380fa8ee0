#pragma once

#include <cstdint>

#include "context/launcher.h"

namespace rz {

// The daily quota of machines for the prepared version of a release stream: when fewer than
// quota machines registered today (the database server's day), this machine registers its
// fingerprint and the answer is true; otherwise false. Logs the step's messages; every failure
// throws, with a description, for the gate's own failure message.
//
// The count and the registration are one transaction that takes the version's turn first: it
// writes the version's row (versoes.registros and versoes.vez), so that registrations of one
// version go one at a time on one server, and on a Galera cluster, whose nodes lock rows only for
// themselves, the second of two at once fails its certification and runs again. A deadlock, a
// lost certification or a transaction that the server undid runs the registration again after a
// random pause, a bounded number of times; when they are spent the check fails and the machine
// asks again at its next start. A release database without those columns takes the turn through
// a named lock of the server instead, which holds on one server only. The log says once per
// check which of the two it used.
bool CheckDailyQuota(Launcher& launcher, std::int32_t program, std::int32_t quota);

}  // namespace rz
