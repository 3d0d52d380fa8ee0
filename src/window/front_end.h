#pragma once

#include <functional>

#include "window/frmprincipal.h"

namespace rz {

// Draws the window model and runs the window's thread. Run() creates the window, calls
// created() on the window's thread (the creation handler), then runs the message loop: posted
// tasks, the refresh timer's ticks and drawing, until the model is closed.
class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void Run(Tfrmprincipal& frm, const std::function<void()>& created) = 0;
};

}  // namespace rz
