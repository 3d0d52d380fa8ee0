/*
 * Draws the install-type pictures from three basic ones, each a function that knows only a 100 x
 * 100 grid. DrawTypeIcon picks pictures by button and divides the box among them; Draw prepares
 * the white pen and brush and hands them over with a Canvas, which maps grid units to the real
 * box. One picture therefore serves at full size and as part of a group.
 */
#include "ui/win32/type_icons.h"

namespace rz::win32ui {
namespace {

// Each picture is drawn in a box of 100 x 100 units.
struct Canvas {
  // Borrowed from the caller; a Canvas lasts for one picture.
  gp::Graphics& graphics;
  gp::RectF box;

  gp::REAL X(gp::REAL x) const { return box.X + x * box.Width / 100; }
  gp::REAL Y(gp::REAL y) const { return box.Y + y * box.Height / 100; }
  // Also used for corner radii, which therefore follow the box's width.
  gp::REAL W(gp::REAL w) const { return w * box.Width / 100; }
  gp::RectF Rect(gp::REAL x, gp::REAL y, gp::REAL w, gp::REAL h) const {
    return gp::RectF(X(x), Y(y), W(w), h * box.Height / 100);
  }
};

void Rounded(const Canvas& c, const gp::RectF& rect, gp::REAL radius, const gp::Pen& pen) {
  gp::GraphicsPath path;
  AddRoundedRectangle(path, rect, radius);
  c.graphics.DrawPath(&pen, &path);
}

// A rack of three units with their lights.
void Server(const Canvas& c, const gp::Pen& pen, const gp::Brush& fill) {
  for (int unit = 0; unit < 3; ++unit) {
    // The units start at 8, 38 and 68; each is 24 high, so 6 units stay free between them and the
    // last ends at 92.
    const gp::REAL y = 8 + unit * 30.0f;
    Rounded(c, c.Rect(20, y, 60, 24), c.W(5), pen);
    c.graphics.FillEllipse(&fill, c.Rect(28, y + 9, 6, 6));
    c.graphics.DrawLine(&pen, c.X(42), c.Y(y + 12), c.X(70), c.Y(y + 12));
  }
}

// A chart of rising bars on its axis.
void BackOffice(const Canvas& c, const gp::Pen& pen, const gp::Brush& fill) {
  c.graphics.DrawLine(&pen, c.X(12), c.Y(88), c.X(88), c.Y(88));
  c.graphics.DrawLine(&pen, c.X(12), c.Y(88), c.X(12), c.Y(10));
  const gp::REAL heights[] = {25, 45, 35, 65};
  for (int bar = 0; bar < 4; ++bar) {
    // The top is 84 minus the height, so all bars stand on 84, just above the axis at 88. The last
    // runs from 73 to 84 across, inside the axis's end.
    c.graphics.FillRectangle(&fill, c.Rect(22 + bar * 17.0f, 84 - heights[bar], 11, heights[bar]));
  }
}

// A till: its screen on a stand, and the drawer.
void PointOfSale(const Canvas& c, const gp::Pen& pen, const gp::Brush& fill) {
  Rounded(c, c.Rect(22, 8, 56, 38), c.W(5), pen);
  // The stand joins the screen's lower edge (8 + 38 = 46) to the drawer's top at 58.
  c.graphics.DrawLine(&pen, c.X(50), c.Y(46), c.X(50), c.Y(58));
  Rounded(c, c.Rect(12, 58, 76, 30), c.W(5), pen);
  c.graphics.FillRectangle(&fill, c.Rect(38, 70, 24, 6));
}

using Picture = void (*)(const Canvas&, const gp::Pen&, const gp::Brush&);

void Draw(gp::Graphics& graphics, const gp::RectF& box, Picture picture) {
  // Proportional to the box, so that a smaller picture in a group gets thinner lines.
  const gp::REAL stroke = box.Width / 22;
  gp::Pen pen(Colour(kWhite), stroke);
  pen.SetLineJoin(gp::LineJoinRound);
  pen.SetStartCap(gp::LineCapRound);
  pen.SetEndCap(gp::LineCapRound);
  const gp::SolidBrush fill(Colour(kWhite));
  picture(Canvas{graphics, box}, pen, fill);
}

// Two pictures side by side, the second a little lower.
void Pair(gp::Graphics& graphics, const gp::RectF& box, Picture first, Picture second) {
  // Over half, so the two boxes overlap in the middle: in a box 100 wide and high the first covers
  // 0 to 55 and the second 45 to 100, both ways.
  const gp::REAL half = box.Width * 0.55f;
  Draw(graphics, gp::RectF(box.X, box.Y, half, half), first);
  Draw(graphics, gp::RectF(box.X + box.Width - half, box.Y + box.Height - half, half, half),
       second);
}

}  // namespace

void DrawTypeIcon(gp::Graphics& graphics, Button button, const gp::RectF& box) {
  switch (button) {
    case Button::btn_i_server:
      Draw(graphics, box, Server);
      break;
    case Button::btn_i_retaguarda:
      Draw(graphics, box, BackOffice);
      break;
    case Button::btn_i_pdv:
      Draw(graphics, box, PointOfSale);
      break;
    case Button::btn_i_pdvret:
      Pair(graphics, box, PointOfSale, BackOffice);
      break;
    case Button::btn_i_pdvserver:
      Pair(graphics, box, PointOfSale, Server);
      break;
    case Button::btn_i_tudo: {
      // In a 100 x 100 box the upper pictures cover 0 to 46 and 54 to 100 across; the third is
      // centred below, 27 to 73 across and 54 to 100 down, so none overlap.
      const gp::REAL third = box.Width * 0.46f;
      Draw(graphics, gp::RectF(box.X, box.Y, third, third), PointOfSale);
      Draw(graphics, gp::RectF(box.X + box.Width - third, box.Y, third, third), BackOffice);
      Draw(graphics,
           gp::RectF(box.X + (box.Width - third) / 2, box.Y + box.Height - third, third, third),
           Server);
      break;
    }
    // A button without a picture leaves the box untouched.
    default:
      break;
  }
}

}  // namespace rz::win32ui
