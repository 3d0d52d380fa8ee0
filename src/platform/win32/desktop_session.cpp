/*
 * Gives the desktop window's handle and asks Windows to block user input.
 */
#include "platform/desktop_session.h"

#include <windows.h>

namespace rz::platform {

WindowHandle DesktopWindowHandle() { return reinterpret_cast<WindowHandle>(GetDesktopWindow()); }

void BlockUserInput() { BlockInput(TRUE); }

}  // namespace rz::platform
