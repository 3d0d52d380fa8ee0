// Drives the launcher's installation wizard under Wine as an installer would, through window
// messages to its child windows (a click on a type button, a CNPJ typed key by key, Enter), and
// photographs each page from the screen. Checks that the confirmation page shows what the CNPJ
// lookup's stand-in answered.
//
//   wizard_driver.exe SHOT_FOLDER tudo   the type page, the CNPJ page, the confirmation page
//   wizard_driver.exe SHOT_FOLDER pdv    the server page
//   wizard_driver.exe SHOT_FOLDER instalar
//                                        type, CNPJ and confirmation as "tudo", then the click
//                                        that starts the installation, and its status page
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/win32/control_ids.h"

namespace {

using rz::Button;
using rz::Entry;
using rz::win32ui::ControlId;

// Returns the exit code 1, so that wmain can report and leave in one statement.
int Fail(const std::string& why) {
  std::fprintf(stderr, "wizard_driver: %s\n", why.c_str());
  return 1;
}

// Looks every 100 ms and once more after the deadline, so a condition that came true during the
// last sleep still counts. The condition runs many times and may keep a result, as the search for
// the window does.
bool WaitFor(const std::function<bool()>& condition, int seconds = 60) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return condition();
}

// Searches by window class, so the title does not matter; null while there is no such window.
HWND LauncherWindow() { return FindWindowW(rz::win32ui::kWindowClassName, nullptr); }

// IsWindowVisible is also false when a parent is hidden, so one control can stand for the whole
// page it lies on.
bool Visible(HWND window, int id) {
  const HWND child = GetDlgItem(window, id);
  return child != nullptr && IsWindowVisible(child) != FALSE;
}

// An edit control's text; GetWindowText would give another process's control its caption only.
std::wstring Text(HWND window, int id) {
  // The 512 characters include the ending null, so a longer text is cut to 511. Zeroed first, it
  // reads as empty when the control does not exist.
  wchar_t text[512] = {};
  SendMessageW(GetDlgItem(window, id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string Utf8(const std::wstring& text) {
  // The length -1 makes the size count the ending null, which the string must not hold: "São"
  // needs 5 bytes with it and gives a string of 4. A failed conversion reports 0 and gives an
  // empty string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The whole screen, after the window has drawn what its last change asked for, as a BMP file.
bool Photograph(HWND window, const std::wstring& path) {
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Asks the window and its children to paint now; the pauses before and after give the page time
  // to change and the screen time to show it.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A positive height stores the rows from the bottom up, which is also the order in a BMP file,
  // so the pixels can be written out unchanged.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* pixels = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
  const HGDIOBJ previous = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(memory, previous);
  // Rows of a 24-bit bitmap are padded to a multiple of 4 bytes: a width of 1366 needs 4098 bytes
  // and takes 4100.
  const DWORD rowBytes = static_cast<DWORD>((width * 3 + 3) & ~3);
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  // The letters "BM" in little-endian order, the mark at the start of a BMP file.
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageBytes;
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(pixels), imageBytes);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out.good();
}

// SendMessage returns once the button has handled the click. What the click sets off may take
// longer, so the callers wait for the next page.
void Click(HWND window, Button button) {
  SendMessageW(GetDlgItem(window, ControlId(button)), BM_CLICK, 0, 0);
}

// Sends each character to the control itself, so the keyboard focus does not matter and the entry
// can accept or refuse every key, which setting the text in one piece would not exercise.
void Type(HWND window, Entry entry, const std::wstring& text) {
  const HWND child = GetDlgItem(window, ControlId(entry));
  for (const wchar_t c : text) SendMessageW(child, WM_CHAR, c, 1);
}

void PressEnter(HWND window, Entry entry) {
  const HWND child = GetDlgItem(window, ControlId(entry));
  SendMessageW(child, WM_KEYDOWN, VK_RETURN, 1);
  // Repeat count 1 with bits 30 and 31 set: the key was down before and is now being released, as
  // a real key reports it.
  SendMessageW(child, WM_KEYUP, VK_RETURN, 0xC0000001);
}

}  // namespace

// Walks through the pages in order, each step waiting for a control of the next page, and stops at
// the first failure with exit code 1. "pdv" branches off at the type page; "instalar" goes on
// where "tudo" ends.
int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return Fail("usage: wizard_driver.exe SHOT_FOLDER tudo|pdv|instalar");
  const std::wstring folder = argv[1];
  const std::wstring scenario = argv[2];
  HWND window = nullptr;
  // The condition also stores the handle, which the rest of the run uses.
  if (!WaitFor([&] { return (window = LauncherWindow()) != nullptr; })) {
    return Fail("the launcher's window did not appear");
  }
  // The window can exist before its first page is shown, so the page gets a wait of its own.
  if (!WaitFor([&] { return Visible(window, ControlId(Button::btn_i_tudo)); })) {
    return Fail("the install-type page did not appear");
  }

  if (scenario == L"pdv") {
    Click(window, Button::btn_i_pdv);
    if (!WaitFor([&] { return Visible(window, ControlId(Entry::ed_host)); }, 10)) {
      return Fail("the server page did not follow the PDV button");
    }
    if (!Photograph(window, folder + L"\\wizard_server.bmp")) return Fail("no photograph");
    std::printf("ok: server page\n");
    return 0;
  }

  if (!Photograph(window, folder + L"\\wizard_type.bmp")) return Fail("no photograph");
  Click(window, Button::btn_i_tudo);
  if (!WaitFor([&] { return Visible(window, ControlId(Entry::edt_cnpj)); }, 10)) {
    return Fail("the CNPJ page did not follow the Tudo button");
  }
  if (!Photograph(window, folder + L"\\wizard_cnpj.bmp")) return Fail("no photograph");
  // Letters and punctuation are not taken; the digits are.
  Type(window, Entry::edt_cnpj, L"12.345.678/0001-90x");
  // Of the 19 characters typed, the 14 digits remain. Each one was handled before its SendMessage
  // returned, so the text can be read without waiting.
  if (Text(window, ControlId(Entry::edt_cnpj)) != L"12345678000190") {
    return Fail("the CNPJ entry holds \"" + Utf8(Text(window, ControlId(Entry::edt_cnpj))) + "\"");
  }
  PressEnter(window, Entry::edt_cnpj);
  // This page comes only after the lookup has answered, so it gets 20 seconds where a plain change
  // of page gets 10.
  if (!WaitFor([&] { return Visible(window, ControlId(Entry::ed_razaosocial)); }, 20)) {
    return Fail("the confirmation page did not follow the lookup");
  }
  // The accented letters are written as escapes, so the comparison does not depend on the encoding
  // the compiler assumes for the source. The CNPJ is expected with its punctuation, although only
  // digits were entered.
  const struct {
    Entry entry;
    const wchar_t* expected;
  } fields[] = {
      {Entry::ed_razaosocial, L"Padaria Estrela do Norte Ltda"},
      {Entry::ed_cpfcnpj, L"12.345.678/0001-90"},
      {Entry::ed_logradouro, L"Rua da Concei\u00e7\u00e3o"},
      {Entry::ed_municipio, L"S\u00e3o Paulo"},
      {Entry::ed_cep, L"01234-567"},
  };
  for (const auto& field : fields) {
    // Read once and without waiting, so the launcher has to fill the entries before it shows the
    // page.
    if (Text(window, ControlId(field.entry)) != field.expected) {
      return Fail("a confirmation entry holds \"" + Utf8(Text(window, ControlId(field.entry))) +
                  "\" instead of \"" + Utf8(field.expected) + "\"");
    }
  }
  if (!Photograph(window, folder + L"\\wizard_confirmation.bmp")) return Fail("no photograph");
  std::printf("ok: type page, CNPJ page, confirmation page with the lookup's data\n");
  if (scenario != L"instalar") return 0;

  Click(window, Button::btn_iniciar_instalacao);
  // The start button going out of sight is taken as the sign that the installation has begun; its
  // end is not awaited.
  if (!WaitFor([&] { return !Visible(window, ControlId(Button::btn_iniciar_instalacao)); }, 10)) {
    return Fail("the installation did not start at the click");
  }
  if (!Photograph(window, folder + L"\\wizard_installing.bmp")) return Fail("no photograph");
  std::printf("ok: the installation started\n");
  return 0;
}
