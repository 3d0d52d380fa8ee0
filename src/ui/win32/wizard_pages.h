#pragma once

#include <windows.h>

#include <array>
#include <memory>

#include "ui/win32/drawing.h"
#include "window/frmprincipal.h"

namespace rz::win32ui {

// The installation wizard's pages in the launcher's window: the buttons and entries as child
// windows of it (owner-drawn buttons, edit controls in the "transparentedit" look), the titles,
// captions and message lines drawn on the window itself. The window model holds what they show;
// what the installer does goes to the model's handlers.
class WizardPages {
 public:
  WizardPages(HWND window, HINSTANCE instance, Tfrmprincipal& frm);
  ~WizardPages();
  WizardPages(const WizardPages&) = delete;
  WizardPages& operator=(const WizardPages&) = delete;

  // Places the children over the page area whose top left corner is at (left, top), scaled.
  void Layout(int left, int top, gp::REAL scale);
  // Brings the children in line with the model: the page shown, texts, enabled states.
  void Sync();
  // The page's own drawing (titles, captions, message lines, the entries' underlines), in
  // design units: the graphics' transform puts the page area's corner at the origin.
  void Draw(gp::Graphics& graphics) const;

  // The window's messages about its children; true when handled.
  bool OnCommand(WPARAM wParam, LPARAM lParam);
  bool OnDrawItem(const DRAWITEMSTRUCT& item);
  HBRUSH OnColourEdit(HDC dc);

  // Enter in an entry (from the entries' own window procedure).
  void OnEnter(Entry entry);

 private:
  struct Fonts;
  void DrawButton(const DRAWITEMSTRUCT& item, Button button) const;
  HWND ButtonWindow(Button button) const { return buttons_[static_cast<size_t>(button)]; }
  HWND EntryWindow(Entry entry) const { return entries_[static_cast<size_t>(entry)]; }

  HWND window_;
  Tfrmprincipal& frm_;
  std::array<HWND, 8> buttons_{};
  std::array<HWND, kEntryCount> entries_{};
  std::unique_ptr<Fonts> fonts_;
  HBRUSH entryBrush_ = nullptr;
  gp::REAL scale_ = 1;
  int left_ = -1;
  int top_ = -1;
  bool updating_ = false;
};

}  // namespace rz::win32ui
