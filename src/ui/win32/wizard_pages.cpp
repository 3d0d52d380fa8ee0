/*
 * Builds the wizard's pages out of real child controls (owner-drawn buttons and edit boxes) over a
 * drawn background, and keeps them in step with the model. The two design tables drive creation,
 * placement, visibility and hit handling, and each control's id encodes its enum value. User input
 * goes to the model through OnCommand and OnEnter, and Sync carries the model's page, texts and
 * enabled states back into the controls. The constructor leaves the controls hidden and without
 * size, so Layout has to place them and Sync has to show them. Draw paints what is not a control,
 * in design units, while DrawButton paints in device pixels.
 */
#include "ui/win32/wizard_pages.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/win32/wide.h"
#include "ui/win32/control_ids.h"
#include "ui/win32/type_icons.h"

namespace rz::win32ui {
namespace {

using platform::win32::Narrow;
using platform::win32::ThrowLastError;
using platform::win32::Wide;

// Design units relative to the top left of the centred page area; Layout turns them into window
// pixels, while Draw uses them as they are.
struct Placement {
  gp::REAL x, y, width, height;
};

// Where each child stands on its page, in design units, and the page it belongs to.
struct ButtonDesign {
  Button button;
  Page page;
  Placement place;
};
// A button exists only through its row here: the constructor creates the window from it, and
// Layout and Sync walk the same table. A new Button value without a row would leave its slot in
// buttons_ unfilled.
constexpr ButtonDesign kButtons[] = {
    {Button::btn_i_server, Page::tabinstalacao, {48, 120, 137, 137}},
    {Button::btn_i_retaguarda, Page::tabinstalacao, {208, 120, 137, 137}},
    {Button::btn_i_pdv, Page::tabinstalacao, {368, 120, 137, 137}},
    {Button::btn_i_pdvret, Page::tabinstalacao, {48, 272, 137, 137}},
    {Button::btn_i_pdvserver, Page::tabinstalacao, {208, 272, 137, 137}},
    {Button::btn_i_tudo, Page::tabinstalacao, {368, 272, 137, 137}},
    {Button::btn_iniciar_instalacao, Page::tabinstalacao3, {104, 384, 369, 49}},
    {Button::btn_host, Page::tabinstalacao4, {56, 264, 433, 62}},
};

// The order matters: the value indexes both kEntrySizes and Fonts::entry, so large is 40, medium
// 32 and small 20.
enum class EntryFont { large, medium, small };

// A null prompt selects kConfirmationPrompt. The order of the rows also decides which entry gets
// the keyboard when a page comes up, since Sync takes the first one that qualifies.
struct EntryDesign {
  Entry entry;
  Page page;
  Placement place;
  EntryFont font;
  const wchar_t* prompt;
};
// edt_cnpj is centred in the page above a bottom margin of 150.
constexpr EntryDesign kEntries[] = {
    {Entry::edt_cnpj,
     Page::tabinstalacao2,
     {35, 164, 479, 71},
     EntryFont::large,
     L"Ex: 12345678000190"},
    {Entry::ed_razaosocial, Page::tabinstalacao3, {16, 120, 305, 25}, EntryFont::small, nullptr},
    {Entry::ed_cpfcnpj, Page::tabinstalacao3, {328, 120, 217, 25}, EntryFont::small, nullptr},
    {Entry::ed_nomefantasia, Page::tabinstalacao3, {16, 168, 305, 25}, EntryFont::small, nullptr},
    {Entry::ed_telefone, Page::tabinstalacao3, {325, 168, 220, 25}, EntryFont::small, nullptr},
    {Entry::ed_bairro, Page::tabinstalacao3, {16, 216, 137, 25}, EntryFont::small, nullptr},
    {Entry::ed_logradouro, Page::tabinstalacao3, {152, 216, 257, 25}, EntryFont::small, nullptr},
    {Entry::ed_numero, Page::tabinstalacao3, {408, 216, 137, 25}, EntryFont::small, nullptr},
    {Entry::ed_complemento, Page::tabinstalacao3, {16, 264, 529, 25}, EntryFont::small, nullptr},
    {Entry::ed_uf, Page::tabinstalacao3, {16, 312, 129, 25}, EntryFont::small, nullptr},
    {Entry::ed_cep, Page::tabinstalacao3, {152, 312, 137, 25}, EntryFont::small, nullptr},
    {Entry::ed_municipio, Page::tabinstalacao3, {288, 312, 257, 25}, EntryFont::small, nullptr},
    {Entry::ed_host,
     Page::tabinstalacao4,
     {35, 181, 479, 71},
     EntryFont::medium,
     L"Ex: SERVER-PC ou 192.168.1.164"},
};
constexpr const wchar_t* kConfirmationPrompt = L"Texto Prompt";

// The titles of the wizard's pages.
const wchar_t* Title(Page page) {
  switch (page) {
    case Page::tabinstalacao:
      return L"Selecione um tipo de instalação";
    case Page::tabinstalacao2:
      return L"Digite o CNPJ do cliente";
    case Page::tabinstalacao3:
      return L"Confirme os dados";
    case Page::tabinstalacao4:
      return L"Digite o endereço do servidor";
    // The main page has no wizard title; Draw returns before asking for one, and the empty string
    // below covers this case.
    case Page::tabprincipal:
      break;
  }
  return L"";
}

// Font sizes of the design, in units of 1/96 inch.
constexpr gp::REAL kTitleSize = 30;
constexpr gp::REAL kMessageSize = 21;
constexpr gp::REAL kTypeCaptionSize = 18;
constexpr gp::REAL kButtonSize = 20;
constexpr gp::REAL kCaptionSize = 13;
constexpr gp::REAL kEntrySizes[] = {40, 32, 20};

// The edit controls' look: white text on a shade of the background, without a frame.
constexpr COLORREF kEntryBackground = RGB(0xE8, 0x8C, 0x2A);

// Returns null for an entry without a row in kEntries. Draw dereferences the result unchecked, so
// each entry in kConfirmationEntries needs a row.
const EntryDesign* DesignOf(Entry entry) {
  for (const EntryDesign& design : kEntries) {
    if (design.entry == entry) return &design;
  }
  return nullptr;
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra character leaves room for the terminator that GetWindowTextW writes. Its return
  // value leaves the terminator out, so the resize trims it off: for "123" the buffer holds 4 and
  // the result 3. An empty control or a failed call gives an empty string.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

// Runs ahead of the edit control's own procedure. The reference is the WizardPages that installed
// it, so that object must stay at its address until its destructor removes the subclass.
LRESULT CALLBACK EntryProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                UINT_PTR id, DWORD_PTR reference) {
  // Enter acts on the entry (a lookup, a server test); its character would only beep.
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    reinterpret_cast<WizardPages*>(reference)->OnEnter(
        static_cast<Entry>(static_cast<int>(id) - kFirstEntryId));
    return 0;
  }
  // Swallowing the key press does not stop the character, which arrives as a message of its own
  // and has to be dropped separately.
  if (message == WM_CHAR && wParam == L'\r') return 0;
  return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

// Owns the three GDI fonts, indexed by EntryFont. Replacing or destroying the holder frees them;
// null slots mean that Layout has not created them yet.
struct WizardPages::Fonts {
  HFONT entry[3] = {};
  ~Fonts() {
    for (HFONT font : entry) {
      if (font != nullptr) DeleteObject(font);
    }
  }
};

WizardPages::WizardPages(HWND window, HINSTANCE instance, Tfrmprincipal& frm)
    : window_(window), frm_(frm), fonts_(std::make_unique<Fonts>()) {
  entryBrush_ = CreateSolidBrush(kEntryBackground);
  for (const ButtonDesign& design : kButtons) {
    // Without WS_VISIBLE and with zero size, the button stays unseen until Layout and Sync have
    // run. BS_OWNERDRAW makes Windows ask the parent to paint it, which ends up in OnDrawItem.
    const HWND button = CreateWindowExW(
        0, L"BUTTON", L"", WS_CHILD | BS_OWNERDRAW, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(design.button))), instance, nullptr);
    if (button == nullptr) ThrowLastError("CreateWindowEx BUTTON");
    buttons_[static_cast<size_t>(design.button)] = button;
  }
  for (const EntryDesign& design : kEntries) {
    // The CNPJ's filter is the model's: the entry takes back what the model refuses (ES_NUMBER
    // would show a balloon of its own over the page).
    DWORD style = WS_CHILD | ES_AUTOHSCROLL;
    if (design.font != EntryFont::small) style |= ES_CENTER;
    const HWND entry = CreateWindowExW(
        0, L"EDIT", L"", style, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(design.entry))), instance, nullptr);
    if (entry == nullptr) ThrowLastError("CreateWindowEx EDIT");
    entries_[static_cast<size_t>(design.entry)] = entry;
    if (design.entry == Entry::edt_cnpj || design.entry == Entry::ed_host) {
      SendMessageW(entry, EM_LIMITTEXT, 14, 0);
    }
    const wchar_t* prompt = design.prompt != nullptr ? design.prompt : kConfirmationPrompt;
    // TRUE keeps the prompt visible in an empty entry even while it has the focus.
    SendMessageW(entry, EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(prompt));
    // The control id doubles as the subclass id, which lets EntryProcedure work out the entry and
    // lets the destructor name the same subclass again.
    SetWindowSubclass(entry, EntryProcedure, static_cast<UINT_PTR>(ControlId(design.entry)),
                      reinterpret_cast<DWORD_PTR>(this));
  }
}

// The subclasses go first, because they hold a raw pointer to this object and the edit controls
// can outlive it. The controls themselves are children of window_ and go when it is destroyed; the
// fonts go with fonts_.
WizardPages::~WizardPages() {
  for (const EntryDesign& design : kEntries) {
    RemoveWindowSubclass(EntryWindow(design.entry), EntryProcedure,
                         static_cast<UINT_PTR>(ControlId(design.entry)));
  }
  if (entryBrush_ != nullptr) DeleteObject(entryBrush_);
}

void WizardPages::Layout(int left, int top, gp::REAL scale) {
  // The window is set to full screen again and again; an unchanged layout is left alone, so that
  // an entry being typed in keeps its caret.
  if (left == left_ && top == top_ && scale == scale_ && fonts_->entry[0] != nullptr) return;
  left_ = left;
  top_ = top;
  // A mere move keeps the fonts; only a new scale or the first call, when the slots are still
  // null, creates them.
  if (scale != scale_ || fonts_->entry[0] == nullptr) {
    scale_ = scale;
    fonts_ = std::make_unique<Fonts>();
    for (int i = 0; i < 3; ++i) {
      // A negative height asks for the character height instead of the cell height, matching the
      // pixel sizes used for drawn text. At scale 1.5 the small font is 20 * 1.5, passed as -30.
      fonts_->entry[i] =
          CreateFontW(-static_cast<int>(std::lround(kEntrySizes[i] * scale)), 0, 0, 0, FW_NORMAL,
                      FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                      CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Segoe UI");
    }
  }
  // Position and size are rounded separately to whole pixels. With left 100, top 0 and scale 1.5,
  // btn_i_server lands at x 100 + 72 = 172 and y 180, and its width of 205.5 becomes 206. FALSE
  // leaves the repainting to the caller.
  const auto place = [&](HWND child, const Placement& design) {
    MoveWindow(child, left + static_cast<int>(std::lround(design.x * scale)),
               top + static_cast<int>(std::lround(design.y * scale)),
               static_cast<int>(std::lround(design.width * scale)),
               static_cast<int>(std::lround(design.height * scale)), FALSE);
  };
  for (const ButtonDesign& design : kButtons) place(ButtonWindow(design.button), design.place);
  for (const EntryDesign& design : kEntries) {
    place(EntryWindow(design.entry), design.place);
    SendMessageW(EntryWindow(design.entry), WM_SETFONT,
                 reinterpret_cast<WPARAM>(fonts_->entry[static_cast<int>(design.font)]), FALSE);
  }
}

// Brings the controls to the model's state. It can be called repeatedly, since texts, enabled
// states and visibility are touched only where they differ.
void WizardPages::Sync() {
  const Page page = frm_.page();
  const auto show = [](HWND child, bool visible) {
    if ((IsWindowVisible(child) != FALSE) != visible)
      ShowWindow(child, visible ? SW_SHOWNA : SW_HIDE);
  };
  for (const ButtonDesign& design : kButtons) {
    show(ButtonWindow(design.button), design.page == page);
    // Repaints even when visibility is unchanged, because the caption of btn_host comes from the
    // model. FALSE skips erasing, as DrawButton paints its own background.
    InvalidateRect(ButtonWindow(design.button), nullptr, FALSE);
  }
  HWND focus = nullptr;
  for (const EntryDesign& design : kEntries) {
    const HWND entry = EntryWindow(design.entry);
    const std::wstring text = Wide(frm_.Text(design.entry));
    // Rewriting an equal text would move the caret to the end while the user is typing in the
    // middle.
    if (WindowText(entry) != text) {
      // SetWindowTextW sends EN_CHANGE before it returns; the flag keeps OnCommand from passing
      // the model's own text back to it as typing.
      updating_ = true;
      SetWindowTextW(entry, text.c_str());
      SendMessageW(entry, EM_SETSEL, text.size(), text.size());
      updating_ = false;
    }
    const bool enabled = frm_.Enabled(design.entry);
    if ((IsWindowEnabled(entry) != FALSE) != enabled) EnableWindow(entry, enabled);
    const bool visible = design.page == page;
    // Must be tested before show() below, which would hide the fact that the entry is only now
    // appearing. An entry already on screen therefore never pulls the focus back on a later Sync.
    if (visible && IsWindowVisible(entry) == FALSE && focus == nullptr && enabled) focus = entry;
    show(entry, visible);
  }
  // The page's first entry takes the keyboard when the page comes up.
  if (focus != nullptr) SetFocus(focus);
}

// Applies neither left_, top_ nor scale_, so the graphics must already carry the transform that
// maps design units to the page; otherwise lines and captions would miss the controls placed by
// Layout.
void WizardPages::Draw(gp::Graphics& graphics) const {
  const Page page = frm_.page();
  if (page == Page::tabprincipal) return;
  const auto sans = FindFontFamily({L"Segoe UI", L"Arial"});
  const gp::SolidBrush white(Colour(kWhite));
  const gp::Font title(sans.get(), kTitleSize, gp::FontStyleBold, gp::UnitPixel);
  DrawCentred(graphics, Title(page), title, white, gp::RectF(0, 0, kCentreSize, 49));

  const gp::Font messageFont(sans.get(), kMessageSize, gp::FontStyleBold, gp::UnitPixel);
  const gp::SolidBrush brown(Colour(kBrown));
  // Only the CNPJ and host pages have a message line, fitted at 60 to 92 below the title.
  const MessageLabel* message = page == Page::tabinstalacao2   ? &frm_.lbl_retorno_receita()
                                : page == Page::tabinstalacao4 ? &frm_.lbl_retorno_host()
                                                               : nullptr;
  if (message != nullptr && message->visible) {
    DrawCentred(graphics, Wide(message->text), messageFont, brown,
                gp::RectF(0, 60, kCentreSize, 32));
  }

  // Each entry stands on a white line; the confirmation entries have their caption above them.
  const gp::Pen line(Colour(kWhite, 0xC0), 2);
  const gp::Font caption(sans.get(), kCaptionSize, gp::FontStyleRegular, gp::UnitPixel);
  for (const EntryDesign& design : kEntries) {
    if (design.page != page) continue;
    const Placement& at = design.place;
    // The pen is 2 wide and centred one unit below the entry, so it starts right at the entry's
    // lower edge. For edt_cnpj the bottom is 164 + 71 = 235 and the line runs at 236, from x 35 to
    // 514.
    graphics.DrawLine(&line, at.x, at.y + at.height + 1, at.x + at.width, at.y + at.height + 1);
  }
  if (page == Page::tabinstalacao3) {
    for (const ConfirmationEntry& confirmation : kConfirmationEntries) {
      const Placement& at = DesignOf(confirmation.entry)->place;
      const std::wstring text = Wide(confirmation.caption);
      graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), &caption,
                          gp::PointF(at.x, at.y - 19), &white);
    }
  }
}

// Returns true for any notification from the wizard's own controls, even those it ignores, and
// false for ids outside both ranges so that the caller can handle them.
bool WizardPages::OnCommand(WPARAM wParam, LPARAM /*lParam*/) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  if (id >= kFirstButtonId && id < kFirstButtonId + static_cast<int>(buttons_.size())) {
    if (code == BN_CLICKED) frm_.Click(static_cast<Button>(id - kFirstButtonId));
    return true;
  }
  if (id >= kFirstEntryId && id < kFirstEntryId + static_cast<int>(kEntryCount)) {
    if (code == EN_CHANGE && !updating_) {
      const Entry entry = static_cast<Entry>(id - kFirstEntryId);
      const HWND window = EntryWindow(entry);
      const std::string typed = Narrow(WindowText(window));
      // The model decides what stays. The text is written back only when it differs from what was
      // typed, so accepted input leaves the caret where it is.
      const std::string& accepted = frm_.Type(entry, typed);
      if (accepted != typed) {
        // What the entry does not take (a letter in the CNPJ) does not stay in it.
        updating_ = true;
        SetWindowTextW(window, Wide(accepted).c_str());
        SendMessageW(window, EM_SETSEL, accepted.size(), accepted.size());
        updating_ = false;
      }
    }
    return true;
  }
  return false;
}

void WizardPages::OnEnter(Entry entry) { frm_.KeyDown(entry, kEnterKey); }

// Answers false for controls that are not wizard buttons, leaving them to the caller.
bool WizardPages::OnDrawItem(const DRAWITEMSTRUCT& item) {
  const int id = static_cast<int>(item.CtlID);
  if (id < kFirstButtonId || id >= kFirstButtonId + static_cast<int>(buttons_.size())) return false;
  DrawButton(item, static_cast<Button>(id - kFirstButtonId));
  return true;
}

// The origin here is the button's own corner and the units are device pixels, so design measures
// are multiplied by scale_, unlike in Draw.
void WizardPages::DrawButton(const DRAWITEMSTRUCT& item, Button button) const {
  const gp::REAL width = static_cast<gp::REAL>(item.rcItem.right - item.rcItem.left);
  const gp::REAL height = static_cast<gp::REAL>(item.rcItem.bottom - item.rcItem.top);
  gp::Graphics graphics(item.hDC);
  graphics.SetSmoothingMode(gp::SmoothingModeAntiAlias);
  graphics.SetTextRenderingHint(gp::TextRenderingHintAntiAliasGridFit);

  // The window's gradient behind the button, matched to where the button stands.
  RECT client{};
  GetClientRect(window_, &client);
  POINT corner{0, 0};
  // Gives the button's top left corner in the window's client coordinates, from which the matching
  // slice of the gradient is taken.
  MapWindowPoints(item.hwndItem, window_, &corner, 1);
  // The background has to be repainted each time: the plate is translucent, and its fill would
  // otherwise build up over the previous painting.
  DrawBackground(graphics, width, static_cast<gp::REAL>(client.bottom),
                 static_cast<gp::REAL>(corner.y));

  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const gp::RectF plate(1, 1, width - 2, height - 2);
  gp::GraphicsPath path;
  AddRoundedRectangle(path, plate, 12 * scale_);
  // A held button gets a more opaque white, which is its only pressed effect.
  const gp::SolidBrush fill(Colour(kWhite, pressed ? 0x60 : 0x2E));
  graphics.FillPath(&fill, &path);
  const gp::Pen edge(Colour(kWhite, 0xB0), 1.5f * scale_);
  graphics.DrawPath(&edge, &path);

  const auto sans = FindFontFamily({L"Segoe UI", L"Arial"});
  const gp::SolidBrush white(Colour(kWhite));
  for (const TypeButton& type : kTypeButtons) {
    if (type.button != button) continue;
    // The caption at the top, the picture below it.
    const gp::Font font(sans.get(), kTypeCaptionSize * scale_, gp::FontStyleRegular, gp::UnitPixel);
    DrawCentred(graphics, Wide(type.caption), font, white,
                gp::RectF(0, 6 * scale_, width, 30 * scale_));
    // The picture takes 72% of the smaller free dimension below the 40-unit caption strip and is
    // centred there. For a 137 by 137 button at scale 1, min(137, 97) * 0.72 gives a side of
    // 69.84, placed at x 33.58 and y 53.58.
    const gp::REAL side = std::min(width, height - 40 * scale_) * 0.72f;
    DrawTypeIcon(
        graphics, button,
        gp::RectF((width - side) / 2, 40 * scale_ + (height - 40 * scale_ - side) / 2, side, side));
    return;
  }
  // Reached only by buttons without a row in kTypeButtons; they carry a centred caption and no
  // picture.
  const std::string caption =
      button == Button::btn_host ? frm_.btn_host() : std::string("Fazer instalação");
  const gp::Font font(sans.get(), kButtonSize * scale_, gp::FontStyleBold, gp::UnitPixel);
  DrawCentred(graphics, Wide(caption), font, white, gp::RectF(0, 0, width, height));
}

// The text background and the returned brush share one colour, so the characters blend into the
// entry. The brush stays owned by this object and must not be deleted by the caller.
HBRUSH WizardPages::OnColourEdit(HDC dc) {
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  SetBkColor(dc, kEntryBackground);
  return entryBrush_;
}

}  // namespace rz::win32ui
