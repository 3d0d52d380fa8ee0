#pragma once

#include "ui/win32/drawing.h"
#include "window/wizard_controls.h"

namespace rz::win32ui {

// The pictures of the six install-type buttons, drawn as lines and shapes in the box: the
// server (a rack), the back office (a chart), the point of sale (a till), and their pairs;
// "Tudo" shows all three.
void DrawTypeIcon(gp::Graphics& graphics, Button button, const gp::RectF& box);

}  // namespace rz::win32ui
