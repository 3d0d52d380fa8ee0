#include "platform/shell.h"

#include <windows.h>
// windows.h first: the shell headers build on its types.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/files.h"
#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::Wide;

// Holds one reference to a COM interface and releases it once.
template <typename Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ~ComPtr() {
    if (pointer_ != nullptr) pointer_->Release();
  }

  Interface* operator->() const { return pointer_; }
  Interface* get() const { return pointer_; }
  void** Out() { return reinterpret_cast<void**>(&pointer_); }

 private:
  Interface* pointer_ = nullptr;
};

// An item list the shell allocated, freed once.
class ItemList {
 public:
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { CoTaskMemFree(list_); }

  LPITEMIDLIST* Out() { return &list_; }
  LPCITEMIDLIST get() const { return list_; }

 private:
  LPITEMIDLIST list_ = nullptr;
};

// COM in the apartment model for the calling thread, for as long as the link objects live. A
// thread that has COM already goes on with it; only a successful initialisation here is undone
// here, so the thread leaves as it came.
class ComApartment {
 public:
  ComApartment() : initialised_(SUCCEEDED(CoInitialize(nullptr))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised_) CoUninitialize();
  }

 private:
  bool initialised_;
};

[[noreturn]] void ThrowComError(HRESULT result, const std::string& what) {
  throw OsError(win32::SystemMessage(static_cast<DWORD>(result)) + " (" + what + ")");
}

// A new shell link object with both of its interfaces.
struct ShellLink {
  ShellLink() {
    const HRESULT created = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IShellLinkW, link.Out());
    if (FAILED(created)) ThrowComError(created, "CLSID_ShellLink");
    const HRESULT queried = link->QueryInterface(IID_IPersistFile, file.Out());
    if (FAILED(queried)) ThrowComError(queried, "IPersistFile");
  }

  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
};

}  // namespace

std::string DesktopFolder() {
  ItemList list;
  if (FAILED(SHGetSpecialFolderLocation(GetDesktopWindow(), CSIDL_DESKTOP, list.Out())) ||
      list.get() == nullptr) {
    return {};
  }
  wchar_t path[MAX_PATH] = {};
  if (!SHGetPathFromIDListW(list.get(), path)) return {};
  return Narrow(path);
}

std::string ShortcutFileName(const std::string& name) { return name + ".lnk"; }

bool WriteShortcut(const std::string& path, const ShortcutFields& fields) {
  const ComApartment apartment;
  const ShellLink shortcut;
  shortcut.link->SetDescription(Wide(fields.description).c_str());
  shortcut.link->SetPath(Wide(fields.target).c_str());
  shortcut.link->SetWorkingDirectory(Wide(fields.workingFolder).c_str());
  if (FileExists(path)) return false;
  return shortcut.file->Save(Wide(path).c_str(), FALSE) == S_OK;
}

ShortcutFields ReadShortcut(const std::string& path) {
  const ComApartment apartment;
  const ShellLink shortcut;
  const HRESULT loaded = shortcut.file->Load(Wide(path).c_str(), STGM_READ);
  if (FAILED(loaded)) ThrowComError(loaded, path);
  ShortcutFields fields;
  wchar_t text[INFOTIPSIZE] = {};
  if (SUCCEEDED(shortcut.link->GetDescription(text, INFOTIPSIZE)))
    fields.description = Narrow(text);
  text[0] = L'\0';
  if (SUCCEEDED(shortcut.link->GetPath(text, INFOTIPSIZE, nullptr, SLGP_RAWPATH))) {
    fields.target = Narrow(text);
  }
  text[0] = L'\0';
  if (SUCCEEDED(shortcut.link->GetWorkingDirectory(text, INFOTIPSIZE))) {
    fields.workingFolder = Narrow(text);
  }
  return fields;
}

}  // namespace rz::platform
