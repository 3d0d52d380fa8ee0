#pragma once

#include <windows.h>

#include "window/front_end.h"

namespace rz {

// The Windows build's window: one borderless window over the whole monitor, drawn with GDI+
// into a back buffer. The model's requests reach it as a window message; its refresh timer
// ticks on a system timer.
class Win32FrontEnd : public FrontEnd {
 public:
  explicit Win32FrontEnd(HINSTANCE instance);

  void Run(Tfrmprincipal& frm, const std::function<void()>& created) override;

 private:
  HINSTANCE instance_;
};

}  // namespace rz
