#pragma once

// The interactive session the launcher runs in: its desktop window and the keyboard and mouse.
namespace rz::platform {

// A top-level window, passed along but never looked into: an HWND on Windows, null on posix,
// where no window of the session is handed to anyone.
struct WindowObject;
using WindowHandle = WindowObject*;

// The desktop window, the owner of the launcher's elevated starts.
WindowHandle DesktopWindowHandle();

// Blocks keyboard and mouse input to every program until the calling thread ends (or the user
// presses Ctrl+Alt+Del); the system's answer is not looked at. posix has no such block: there it
// does nothing.
void BlockUserInput();

}  // namespace rz::platform
