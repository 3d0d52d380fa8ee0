#pragma once

#include "platform/http_client.h"
#include "window/frmprincipal.h"

namespace rz {

// The HTTP client's work events as progress-bar changes carried out on the window's thread.
// Progress counts are coalesced: while one is waiting to be shown, a newer count replaces it,
// so a fast download cannot flood the window's queue.
platform::HttpWorkEvents WindowProgressEvents(Tfrmprincipal& frm);

}  // namespace rz
