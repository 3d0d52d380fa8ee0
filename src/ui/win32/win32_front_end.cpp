#include "ui/win32/win32_front_end.h"

#include "ui/win32/control_ids.h"
#include "ui/win32/drawing.h"
#include "ui/win32/wizard_pages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/win32/wide.h"

namespace rz {
namespace {

namespace gp = Gdiplus;
using namespace win32ui;  // NOLINT: the drawing helpers of the window's pages
using platform::win32::ThrowLastError;
using platform::win32::Wide;

constexpr UINT kWakeUpMessage = WM_APP;
constexpr UINT_PTR kRefreshTimerId = 1;
// The system raises it to its own minimum (about 10 ms); asking for 1 means "as often as it can".
constexpr UINT kRefreshIntervalMs = 1;

// The status page's layout, in units of 1/96 inch: a square in the middle of the window holds
// the page.
constexpr gp::REAL kLogoHeight = 153;
constexpr gp::REAL kLabelGap = 10;
constexpr gp::REAL kBarInset = 120;
constexpr gp::REAL kBarHeight = 34;
constexpr gp::REAL kBarGap = 20;
// The status line's font size 24 at 96 pixels per inch.
constexpr gp::REAL kLabelPixels = 32;

// ---- Operating system objects -------------------------------------------------------------

class GdiplusSession {
 public:
  GdiplusSession() {
    const gp::GdiplusStartupInput input;
    if (gp::GdiplusStartup(&token_, &input, nullptr) != gp::Ok) {
      throw std::runtime_error("GDI+ não pôde ser iniciado");
    }
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  ~GdiplusSession() { gp::GdiplusShutdown(token_); }

 private:
  ULONG_PTR token_ = 0;
};

class WindowClass {
 public:
  WindowClass(HINSTANCE instance, WNDPROC procedure) : instance_(instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.lpszClassName = kWindowClassName;
    atom_ = RegisterClassExW(&windowClass);
    if (atom_ == 0) ThrowLastError("RegisterClassEx");
  }
  WindowClass(const WindowClass&) = delete;
  WindowClass& operator=(const WindowClass&) = delete;
  ~WindowClass() { UnregisterClassW(name(), instance_); }

  LPCWSTR name() const { return reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom_)); }

 private:
  HINSTANCE instance_;
  ATOM atom_ = 0;
};

struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

struct GdiObjectDeleter {
  void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
using UniqueGdiObject = std::unique_ptr<std::remove_pointer_t<HGDIOBJ>, GdiObjectDeleter>;

// Puts the DC's previous object back, so that the selected one can be deleted afterwards.
class SelectedObject {
 public:
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() { SelectObject(dc_, previous_); }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  ~PaintScope() { EndPaint(window_, &paint_); }

  HDC dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_ = nullptr;
};

// Wakes the window's thread after a task was posted, from any thread. One wake-up message at a
// time is enough (it runs every task posted until it is handled), and the message queue is
// limited. Shared with the posting threads, which may still hold it after the window is gone.
class WakeUpSignal {
 public:
  explicit WakeUpSignal(HWND window) : window_(window) {}

  void Raise() {
    if (pending_.exchange(true)) return;
    if (PostMessageW(window_, kWakeUpMessage, 0, 0) == 0) pending_ = false;
  }
  // Before the posted tasks run, so that a task posted while they run wakes the thread again.
  void Clear() { pending_ = false; }

 private:
  const HWND window_;
  std::atomic<bool> pending_{false};
};

// Ties the model's task queue to the window for as long as the window lives: tasks posted after
// it is gone wake nothing.
class WakeUpInstalled {
 public:
  WakeUpInstalled(TaskQueue& tasks, std::function<void()> wakeUp) : tasks_(tasks) {
    tasks_.SetWakeUp(std::move(wakeUp));
  }
  WakeUpInstalled(const WakeUpInstalled&) = delete;
  WakeUpInstalled& operator=(const WakeUpInstalled&) = delete;
  ~WakeUpInstalled() { tasks_.SetWakeUp(nullptr); }

 private:
  TaskQueue& tasks_;
};

RECT MonitorRect(HWND window) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcMonitor;
}

RECT PrimaryMonitorRect() {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcMonitor;
}

// ---- Drawing ------------------------------------------------------------------------------

// Draws text with extra space between the letters; GDI+ has no letter spacing of its own.
void DrawSpacedText(gp::Graphics& graphics, const std::wstring& text, const gp::Font& font,
                    const gp::Brush& brush, gp::PointF origin, gp::REAL spacing) {
  const gp::StringFormat* format = gp::StringFormat::GenericTypographic();
  for (const wchar_t letter : text) {
    graphics.DrawString(&letter, 1, &font, origin, format, &brush);
    gp::RectF box;
    graphics.MeasureString(&letter, 1, &font, origin, format, &box);
    origin.X += box.Width + spacing;
  }
}

gp::REAL SpacedTextWidth(gp::Graphics& graphics, const std::wstring& text, const gp::Font& font,
                         gp::REAL spacing) {
  const gp::StringFormat* format = gp::StringFormat::GenericTypographic();
  gp::REAL width = 0;
  for (const wchar_t letter : text) {
    gp::RectF box;
    graphics.MeasureString(&letter, 1, &font, gp::PointF(0, 0), format, &box);
    width += box.Width + spacing;
  }
  return text.empty() ? 0 : width - spacing;
}

// The launcher's mark: a translucent plate with a "go" disc and the product's name.
void DrawLogo(gp::Graphics& graphics, const gp::RectF& box) {
  gp::GraphicsPath plate;
  AddRoundedRectangle(plate, box, 30);
  const gp::SolidBrush plateFill(Colour(kWhite, 0x2E));
  graphics.FillPath(&plateFill, &plate);
  const gp::Pen plateEdge(Colour(kWhite, 0x8C), 1.5f);
  graphics.DrawPath(&plateEdge, &plate);

  const gp::REAL middle = box.Y + box.Height / 2;
  const gp::REAL discRadius = 52;
  const gp::REAL discCentre = box.X + 38 + discRadius;
  const gp::SolidBrush white(Colour(kWhite));
  graphics.FillEllipse(&white, discCentre - discRadius, middle - discRadius, discRadius * 2,
                       discRadius * 2);
  // A rounded "play" triangle, nudged right so that it looks centred in the disc.
  const gp::PointF triangle[] = {
      {discCentre - 14, middle - 24}, {discCentre + 26, middle}, {discCentre - 14, middle + 24}};
  const gp::SolidBrush orange(Colour(kBottomColour));
  gp::Pen orangeEdge(Colour(kBottomColour), 8);
  orangeEdge.SetLineJoin(gp::LineJoinRound);
  graphics.FillPolygon(&orange, triangle, 3);
  graphics.DrawPolygon(&orangeEdge, triangle, 3);

  const auto boldFamily = FindFontFamily({L"Segoe UI", L"Arial"});
  const auto lightFamily = FindFontFamily({L"Segoe UI Light", L"Segoe UI", L"Arial"});
  const gp::Font wordFont(boldFamily.get(), 66, gp::FontStyleBold, gp::UnitPixel);
  const gp::Font tagFont(lightFamily.get(), 19, gp::FontStyleRegular, gp::UnitPixel);
  const std::wstring word = L"Rizuviva";
  const std::wstring tag = L"LAUNCHER";
  const gp::REAL tagSpacing = 9;

  gp::RectF wordBox;
  graphics.MeasureString(word.c_str(), static_cast<INT>(word.size()), &wordFont, gp::PointF(0, 0),
                         gp::StringFormat::GenericTypographic(), &wordBox);
  const gp::REAL tagHeight = tagFont.GetHeight(&graphics);
  const gp::REAL tagGap = 4;
  const gp::REAL textLeft = discCentre + discRadius + 30;
  const gp::REAL textTop = middle - (wordBox.Height + tagGap + tagHeight) / 2;
  graphics.DrawString(word.c_str(), static_cast<INT>(word.size()), &wordFont,
                      gp::PointF(textLeft, textTop), gp::StringFormat::GenericTypographic(),
                      &white);

  // The tag line is as wide as the name, right under it.
  const gp::REAL tagWidth = SpacedTextWidth(graphics, tag, tagFont, tagSpacing);
  const gp::SolidBrush tagBrush(Colour(kWhite, 0xE0));
  DrawSpacedText(graphics, tag, tagFont, tagBrush,
                 gp::PointF(textLeft + std::max<gp::REAL>(0, wordBox.Width - tagWidth) - 2,
                            textTop + wordBox.Height + tagGap),
                 tagSpacing);
}

// Returns the label's height: the text wraps at the label's width and the label fits it.
gp::REAL DrawStatusLabel(gp::Graphics& graphics, const std::string& text, gp::PointF origin) {
  const std::wstring wide = Wide(text);
  const auto family = FindFontFamily({L"Segoe UI Light", L"Segoe UI", L"Arial"});
  const gp::Font font(family.get(), kLabelPixels, gp::FontStyleRegular, gp::UnitPixel);
  gp::StringFormat format;
  format.SetAlignment(gp::StringAlignmentCenter);
  format.SetLineAlignment(gp::StringAlignmentNear);
  format.SetTrimming(gp::StringTrimmingNone);

  gp::RectF fitted;
  graphics.MeasureString(wide.c_str(), static_cast<INT>(wide.size()), &font,
                         gp::RectF(origin.X, origin.Y, kCentreSize, 100000), &format, &fitted);
  const gp::RectF box(origin.X, origin.Y, kCentreSize, fitted.Height);
  const gp::SolidBrush brush(Colour(kLabelColour));
  graphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &font, box, &format, &brush);
  return fitted.Height;
}

void DrawProgressBar(gp::Graphics& graphics, const ProgressBar& bar, const gp::RectF& track) {
  gp::GraphicsPath trackPath;
  AddRoundedRectangle(trackPath, track, track.Height / 2);
  const gp::SolidBrush trackFill(Colour(kWhite, 0x40));
  graphics.FillPath(&trackFill, &trackPath);
  const gp::Pen trackEdge(Colour(kWhite, 0xA0), 1.5f);
  graphics.DrawPath(&trackEdge, &trackPath);

  const std::int64_t span = bar.max - bar.min;
  const double share =
      span > 0 ? std::clamp(static_cast<double>(bar.value - bar.min) / span, 0.0, 1.0) : 1.0;
  gp::RectF inner = track;
  inner.Inflate(-4, -4);
  const gp::REAL filled = static_cast<gp::REAL>(inner.Width * share);
  if (filled <= 0) return;
  const gp::SolidBrush fill(Colour(kLabelColour));
  if (filled >= inner.Height) {
    gp::GraphicsPath fillPath;
    AddRoundedRectangle(fillPath, gp::RectF(inner.X, inner.Y, filled, inner.Height),
                        inner.Height / 2);
    graphics.FillPath(&fill, &fillPath);
    return;
  }
  // Shorter than its own rounded ends: the start of the full shape, cut off.
  gp::GraphicsPath innerPath;
  AddRoundedRectangle(innerPath, inner, inner.Height / 2);
  graphics.SetClip(&innerPath);
  graphics.FillRectangle(&fill, gp::RectF(inner.X, inner.Y, filled, inner.Height));
  graphics.ResetClip();
}

void DrawStatusPage(gp::Graphics& graphics, const Tfrmprincipal& frm, const gp::RectF& area) {
  const gp::RectF logo(area.X, area.Y, kCentreSize, kLogoHeight);
  DrawLogo(graphics, logo);
  const gp::REAL labelTop = logo.Y + logo.Height + kLabelGap;
  const gp::REAL labelHeight =
      DrawStatusLabel(graphics, frm.lbl_display(), gp::PointF(area.X, labelTop));
  const gp::RectF track(area.X + kBarInset, labelTop + labelHeight + kBarGap,
                        kCentreSize - 2 * kBarInset, kBarHeight);
  DrawProgressBar(graphics, frm.barradeProgresso(), track);
}

// The layout is drawn in units of 1/96 inch: scale is the window's pixels per unit. The program
// declares itself DPI aware, so Windows no longer stretches (and blurs) the finished picture.
void DrawFrame(gp::Graphics& graphics, const Tfrmprincipal& frm, const WizardPages* pages,
               gp::REAL width, gp::REAL height, gp::REAL scale) {
  graphics.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(gp::PixelOffsetModeHalf);
  graphics.SetTextRenderingHint(gp::TextRenderingHintAntiAliasGridFit);
  DrawBackground(graphics, width, height);
  const gp::REAL side = kCentreSize * scale;
  graphics.TranslateTransform(std::floor((width - side) / 2), std::floor((height - side) / 2));
  graphics.ScaleTransform(scale, scale);
  const gp::RectF area(0, 0, kCentreSize, kCentreSize);
  switch (frm.page()) {
    case Page::tabprincipal:
      DrawStatusPage(graphics, frm, area);
      break;
    case Page::tabinstalacao:
    case Page::tabinstalacao2:
    case Page::tabinstalacao3:
    case Page::tabinstalacao4:
      // The pages' buttons and entries are child windows that draw themselves.
      if (pages != nullptr) pages->Draw(graphics);
      break;
  }
}

// ---- The window ---------------------------------------------------------------------------

// The window's pixels per inch over 96. GetDpiForWindow exists from Windows 10 1607 on; older
// systems have one DPI for the whole screen.
gp::REAL WindowScale(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow =
      reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  UINT dpi = getDpiForWindow != nullptr ? getDpiForWindow(window) : 0;
  if (dpi == 0) {
    if (const HDC screen = GetDC(window)) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(window, screen);
    }
  }
  return dpi > 0 ? static_cast<gp::REAL>(dpi) / 96 : 1;
}

class LauncherWindow {
 public:
  explicit LauncherWindow(Tfrmprincipal& frm) : frm_(frm) {}
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;
  ~LauncherWindow() { Destroy(); }

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  void Create(HINSTANCE instance, const WindowClass& windowClass) {
    const RECT monitor = PrimaryMonitorRect();
    const HWND created = CreateWindowExW(
        WS_EX_APPWINDOW, windowClass.name(), Wide(Tfrmprincipal::kCaption).c_str(),
        WS_POPUP | WS_CLIPCHILDREN, monitor.left, monitor.top, monitor.right - monitor.left,
        monitor.bottom - monitor.top, nullptr, nullptr, instance, this);
    if (created == nullptr) ThrowLastError("CreateWindowEx");
    wakeUp_ = std::make_shared<WakeUpSignal>(window_);
    pages_ = std::make_unique<WizardPages>(window_, instance, frm_);
    LayOutPages();
    ShowWindow(window_, SW_SHOWMAXIMIZED);
    UpdateWindow(window_);
    if (SetTimer(window_, kRefreshTimerId, kRefreshIntervalMs, nullptr) == 0) {
      ThrowLastError("SetTimer");
    }
  }

  void Destroy() {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  bool exists() const { return window_ != nullptr; }

  std::function<void()> WakeUp() const {
    return [signal = wakeUp_] { signal->Raise(); };
  }

  // An exception thrown while handling a message; it must not unwind through the system's
  // frames, so the loop rethrows it.
  std::exception_ptr failure() const { return failure_; }

 private:
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnRefreshTick();
  bool RestoreWindowState();
  void RepaintIfChanged(bool force);
  void LayOutPages();
  void Paint();

  Tfrmprincipal& frm_;
  HWND window_ = nullptr;
  std::shared_ptr<WakeUpSignal> wakeUp_;
  std::unique_ptr<WizardPages> pages_;
  std::uint64_t drawnRevision_ = ~std::uint64_t{0};
  std::exception_ptr failure_;
};

LRESULT CALLBACK LauncherWindow::Procedure(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<LauncherWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<LauncherWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  try {
    return self->Handle(message, wParam, lParam);
  } catch (...) {
    self->failure_ = std::current_exception();
    return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT LauncherWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case kWakeUpMessage:
      wakeUp_->Clear();
      frm_.tasks().RunPending();
      RepaintIfChanged(false);
      return 0;
    case WM_TIMER:
      if (wParam == kRefreshTimerId) {
        OnRefreshTick();
        return 0;
      }
      break;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_DPICHANGED:
      // Moved to a screen of another density: the next frame is drawn at its scale.
      LayOutPages();
      InvalidateRect(window_, nullptr, FALSE);
      return 0;
    case WM_SIZE:
      LayOutPages();
      break;
    case WM_COMMAND:
      if (pages_ && pages_->OnCommand(wParam, lParam)) {
        // Only once a change is complete: an entry announces its new text (EN_UPDATE) before
        // it tells it (EN_CHANGE), and the model must not write the old text back in between.
        if (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == EN_CHANGE) RepaintIfChanged(false);
        return 0;
      }
      break;
    case WM_DRAWITEM:
      if (pages_ && pages_->OnDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) {
        return TRUE;
      }
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      if (pages_)
        return reinterpret_cast<LRESULT>(pages_->OnColourEdit(reinterpret_cast<HDC>(wParam)));
      break;
    case WM_ERASEBKGND:
      // Paint covers every pixel; erasing first would only make it flicker.
      return 1;
    case WM_GETMINMAXINFO: {
      // A borderless window maximizes over the whole monitor, not just its work area.
      const RECT monitor = MonitorRect(window_);
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMaxPosition = POINT{0, 0};
      limits->ptMaxSize = POINT{monitor.right - monitor.left, monitor.bottom - monitor.top};
      limits->ptMaxTrackSize.x = std::max(limits->ptMaxTrackSize.x, limits->ptMaxSize.x);
      limits->ptMaxTrackSize.y = std::max(limits->ptMaxTrackSize.y, limits->ptMaxSize.y);
      return 0;
    }
    case WM_CLOSE:
      // The launcher ends when its work is done, not when the user asks (Alt+F4).
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void LauncherWindow::OnRefreshTick() {
  frm_.refreshTimer();
  RepaintIfChanged(RestoreWindowState());
}

// A window that the user restored, minimized or moved goes back over its whole monitor.
bool LauncherWindow::RestoreWindowState() {
  bool fixed = false;
  if (frm_.maximized() && !IsZoomed(window_)) {
    ShowWindow(window_, SW_SHOWMAXIMIZED);
    fixed = true;
  }
  if (frm_.fullScreen()) {
    const RECT monitor = MonitorRect(window_);
    RECT window{};
    GetWindowRect(window_, &window);
    if (window.left > monitor.left || window.top > monitor.top || window.right < monitor.right ||
        window.bottom < monitor.bottom) {
      SetWindowPos(window_, nullptr, monitor.left, monitor.top, monitor.right - monitor.left,
                   monitor.bottom - monitor.top, SWP_NOZORDER | SWP_NOACTIVATE);
      fixed = true;
    }
  }
  return fixed;
}

void LauncherWindow::LayOutPages() {
  if (!pages_) return;
  RECT client{};
  GetClientRect(window_, &client);
  const gp::REAL scale = WindowScale(window_);
  const gp::REAL side = kCentreSize * scale;
  pages_->Layout(static_cast<int>(std::floor((client.right - side) / 2)),
                 static_cast<int>(std::floor((client.bottom - side) / 2)), scale);
}

void LauncherWindow::RepaintIfChanged(bool force) {
  if (pages_ && frm_.revision() != drawnRevision_) pages_->Sync();
  if (force || frm_.revision() != drawnRevision_) InvalidateRect(window_, nullptr, FALSE);
}

void LauncherWindow::Paint() {
  const PaintScope paint(window_);
  RECT client{};
  GetClientRect(window_, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  if (width <= 0 || height <= 0 || paint.dc() == nullptr) return;

  // Drawn off screen and copied in one piece, so that no half-drawn frame is ever seen.
  const UniqueDc memory(CreateCompatibleDC(paint.dc()));
  const UniqueGdiObject bitmap(CreateCompatibleBitmap(paint.dc(), width, height));
  if (!memory || !bitmap) return;
  {
    const SelectedObject selected(memory.get(), bitmap.get());
    {
      gp::Graphics graphics(memory.get());
      DrawFrame(graphics, frm_, pages_.get(), static_cast<gp::REAL>(width),
                static_cast<gp::REAL>(height), WindowScale(window_));
    }
    BitBlt(paint.dc(), 0, 0, width, height, memory.get(), 0, 0, SRCCOPY);
  }
  drawnRevision_ = frm_.revision();
}

}  // namespace

Win32FrontEnd::Win32FrontEnd(HINSTANCE instance) : instance_(instance) {}

void Win32FrontEnd::Run(Tfrmprincipal& frm, const std::function<void()>& created) {
  const GdiplusSession gdiplus;
  const WindowClass windowClass(instance_, &LauncherWindow::Procedure);
  LauncherWindow window(frm);
  window.Create(instance_, windowClass);
  std::unique_ptr<WakeUpInstalled> wakeUp =
      std::make_unique<WakeUpInstalled>(frm.tasks(), window.WakeUp());
  created();

  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) ThrowLastError("GetMessage");
    TranslateMessage(&message);
    DispatchMessageW(&message);
    if (window.failure()) std::rethrow_exception(window.failure());
    if (frm.closed() && window.exists()) {
      wakeUp.reset();
      window.Destroy();
    }
  }
}

}  // namespace rz
