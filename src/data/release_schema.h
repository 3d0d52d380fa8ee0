#pragma once

#include "data/release_connection.h"
#include "data/release_query.h"

namespace rz {

// What the release database's schema offers the daily quota's registrations, from the files of
// db/release/ it was given, as the account sees them:
// - kServerLock: 001 only; registrations of a version go one at a time under a named lock of
//   the server, which holds on one server only;
// - kVersionTurn: 002; each registration takes the version's row (registros, vez) and counts the
//   day's registrations while it holds it, on one server and on a cluster;
// - kPlaces: 005 as well; a version whose row says so (cota_por_vagas) has its day's quota as
//   places of versoes_vagas, taken without waiting for each other; the others count as with 002.
enum class RegistrationForm : int { kServerLock, kVersionTurn, kPlaces };

// Asked of information_schema once per connection, never guessed from the error a write raises
// (an account granted as for an older schema is refused a write, not told of a column). An
// account that cannot see versoes_vagas (not granted SELECT on it) gets kVersionTurn: the
// database's trigger keeps such registrations within the places.
RegistrationForm RegistrationFormOf(ReleaseConnection& connection, ReleaseQuery& query);

}  // namespace rz
