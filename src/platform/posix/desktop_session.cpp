#include "platform/desktop_session.h"

namespace rz::platform {

// The programs started from here are handed no owner window.
WindowHandle DesktopWindowHandle() { return nullptr; }

// posix has no block of every program's keyboard and mouse input; nothing happens and nothing
// is reported.
void BlockUserInput() {}

}  // namespace rz::platform
