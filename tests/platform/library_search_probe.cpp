// Started by the platform contract tests under Wine: a library beside this program, named bare,
// loads until the search is restricted to the system folder, and not after. Exit code 0 when so,
// 1 when it still loads afterwards, 2 when it never loaded (the test's setting is wrong).
#include <windows.h>

#include "platform/dynamic_library.h"

int main() {
  HMODULE before = LoadLibraryW(L"rz_search_probe_library.dll");
  if (before == nullptr) return 2;
  FreeLibrary(before);
  rz::platform::RestrictLibrarySearchToSystem();
  HMODULE after = LoadLibraryW(L"rz_search_probe_library.dll");
  if (after == nullptr) return 0;
  FreeLibrary(after);
  return 1;
}
