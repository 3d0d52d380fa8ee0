/*
 * Holds the GDI+ helpers shared by the window's pages: they turn plain numbers and names into
 * colours, fonts and paths, and paint the background and centred text. They keep no state between
 * calls.
 */
#include "ui/win32/drawing.h"

#include <algorithm>

namespace rz::win32ui {

gp::Color Colour(DWORD rgb, BYTE alpha) {
  // The casts keep the low byte of each shift: 0xF0952A gives red F0, green 95, blue 2A.
  return gp::Color(alpha, static_cast<BYTE>(rgb >> 16), static_cast<BYTE>(rgb >> 8),
                   static_cast<BYTE>(rgb));
}

std::unique_ptr<gp::FontFamily> FindFontFamily(std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) {
    auto family = std::make_unique<gp::FontFamily>(name);
    if (family->IsAvailable() && family->GetLastStatus() == gp::Ok) return family;
  }
  // GenericSansSerif returns an object that GDI+ owns, so the caller gets a clone it may delete.
  return std::unique_ptr<gp::FontFamily>(gp::FontFamily::GenericSansSerif()->Clone());
}

void AddRoundedRectangle(gp::GraphicsPath& path, const gp::RectF& box, gp::REAL radius) {
  // Limited to the box's sides: radius 20 in a 60 x 24 box gives diameter 24, not 40, so opposite
  // corners never overlap.
  const gp::REAL diameter = std::min({radius * 2, box.Width, box.Height});
  if (diameter <= 0) {
    path.AddRectangle(box);
    return;
  }
  const gp::REAL right = box.X + box.Width - diameter;
  const gp::REAL bottom = box.Y + box.Height - diameter;
  path.AddArc(box.X, box.Y, diameter, diameter, 180, 90);
  path.AddArc(right, box.Y, diameter, diameter, 270, 90);
  path.AddArc(right, bottom, diameter, diameter, 0, 90);
  path.AddArc(box.X, bottom, diameter, diameter, 90, 90);
  path.CloseFigure();
}

void DrawBackground(gp::Graphics& graphics, gp::REAL width, gp::REAL height, gp::REAL top) {
  // Placed in the window's coordinates, shifted up by top: with height 800 and top 100 it runs
  // from 700 to -100.
  gp::LinearGradientBrush gradient(gp::PointF(0, height - top), gp::PointF(0, -top),
                                   Colour(kBottomColour), Colour(kTopColour));
  const gp::Color colours[] = {Colour(kBottomColour), Colour(kTopColour), Colour(kTopColour)};
  const gp::REAL offsets[] = {0, kTopColourOffset, 1};
  gradient.SetInterpolationColors(colours, offsets, 3);
  // Mirrored rather than repeated, so that the edge rows never take the other end's colour.
  gradient.SetWrapMode(gp::WrapModeTileFlipXY);
  graphics.FillRectangle(&gradient, gp::RectF(0, 0, width, height));
}

// 24 points give 32 pixels at scale 1.
gp::REAL FontPixels(gp::REAL points, gp::REAL scale) { return points * 96 / 72 * scale; }

void DrawCentred(gp::Graphics& graphics, const std::wstring& text, const gp::Font& font,
                 const gp::Brush& brush, const gp::RectF& box) {
  gp::StringFormat format;
  format.SetAlignment(gp::StringAlignmentCenter);
  format.SetLineAlignment(gp::StringAlignmentCenter);
  graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, box, &format, &brush);
}

}  // namespace rz::win32ui
