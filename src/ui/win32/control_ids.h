#pragma once

#include "window/wizard_controls.h"

// The child windows of the launcher's window: their identifiers, by which they send their
// notifications (and by which a test that drives the window finds them).
namespace rz::win32ui {

inline constexpr int kFirstButtonId = 1001;
inline constexpr int kFirstEntryId = 2001;

constexpr int ControlId(Button button) { return kFirstButtonId + static_cast<int>(button); }
constexpr int ControlId(Entry entry) { return kFirstEntryId + static_cast<int>(entry); }

// The window class of the launcher's window.
inline constexpr const wchar_t* kWindowClassName = L"RizuvivaLauncherWindow";

}  // namespace rz::win32ui
