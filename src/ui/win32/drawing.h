#pragma once

#include <windows.h>
// After windows.h: GDI+ uses its IStream without including it.
#include <gdiplus.h>
#include <objidl.h>

#include <initializer_list>
#include <memory>
#include <string>

// What the window's pages have in common when they are drawn: the colours, the fonts, the
// rounded shapes and the background gradient.
namespace rz::win32ui {

namespace gp = Gdiplus;

// The background runs from kBottomColour at the bottom edge to kTopColour, reached just short of
// the top edge.
inline constexpr DWORD kBottomColour = 0xF0952A;
inline constexpr DWORD kTopColour = 0xF4B366;
inline constexpr gp::REAL kTopColourOffset = 0.9907f;
inline constexpr DWORD kLabelColour = 0xF5FFFA;
inline constexpr DWORD kWhite = 0xFFFFFF;
inline constexpr DWORD kBrown = 0xA52A2A;

// The page area is 550 x 550 units of 1/96 inch in the middle of the window.
inline constexpr gp::REAL kCentreSize = 550;

gp::Color Colour(DWORD rgb, BYTE alpha = 0xFF);

// The installed fonts differ between Windows versions (and Wine); the first one present wins.
std::unique_ptr<gp::FontFamily> FindFontFamily(std::initializer_list<const wchar_t*> names);

void AddRoundedRectangle(gp::GraphicsPath& path, const gp::RectF& box, gp::REAL radius);

// The window's gradient over a rectangle; height is the whole window's and top the rectangle's
// place in it, so that a child window's part matches the window behind it.
void DrawBackground(gp::Graphics& graphics, gp::REAL width, gp::REAL height, gp::REAL top = 0);

// A font size of the design (in points at 96 pixels per inch) in pixels at a scale.
gp::REAL FontPixels(gp::REAL points, gp::REAL scale = 1);

// Text centred in a box, on one line or wrapped.
void DrawCentred(gp::Graphics& graphics, const std::wstring& text, const gp::Font& font,
                 const gp::Brush& brush, const gp::RectF& box);

}  // namespace rz::win32ui
