#pragma once

#include <cstdint>

#include "context/launcher.h"

namespace rz {

// The daily quota of machines for the prepared version of a release stream: when fewer than
// quota machines registered today (the database server's day), this machine registers its
// fingerprint and the answer is true; otherwise false. Logs the step's messages; every failure
// throws, with a description, for the gate's own failure message.
//
// How the registration goes is what the database offers (RegistrationFormOf) and, where it
// offers places, what the version's row says:
// - places: the day's quota is quota places; the registration takes one at random, and a place
//   that another machine took is a duplicate key, after which it takes one of the places still
//   free. Registrations do not wait for each other, and what one costs does not grow with the
//   registrations the day already holds.
// - counted: the count and the registration are one transaction that takes the version's turn
//   first: it writes the version's row (versoes.registros and versoes.vez), so that
//   registrations of one version go one at a time on one server, and on a Galera cluster, whose
//   nodes lock rows only for themselves, the second of two at once fails its certification and
//   runs again. A release database without those columns takes the turn through a named lock
//   of the server instead, which holds on one server only.
// A deadlock, a lost certification or a transaction that the server undid runs the registration
// again after a random pause, a bounded number of times; when they are spent the check fails and
// the machine asks again at its next start. The log holds the step's lines only, whatever the
// form.
bool CheckDailyQuota(Launcher& launcher, std::int32_t program, std::int32_t quota);

}  // namespace rz
