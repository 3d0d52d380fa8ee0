#pragma once

#include "desk/desk_settings.h"

namespace rz::desk {

// The release desk's page: one page per program code with its versions, a chart of the
// registrations per day against the daily quota, the machines registered and, for the store
// module, the pinned shops; the command line's changes (cancel, pin, unpin) behind a
// confirmation step, each written to the audit table with the user who confirmed it.
//
// Access: a user of the settings' [usuarios] with the password of its stored hash; the session
// lives in a cookie that scripts cannot read (HttpOnly) and that other sites' requests do not
// carry (SameSite=Strict); every form that changes something carries the session's form token
// and must come from the page's own origin. Served on ServeAddress:ServePort, loopback by default;
// another address only over TLS (ServeCertificate, ServeKey), since the password and the cookie
// would cross the network in the clear otherwise.
//
// Runs until SIGINT or SIGTERM; the exit code (1 when it cannot start).
int ServePages(const DeskSettings& settings);

}  // namespace rz::desk
