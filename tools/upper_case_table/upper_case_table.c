/* Prints Windows' own upper-casing of every character of the Basic Multilingual Plane that it
   changes, as the file system compares names (LCMapStringEx with the invariant locale and
   LCMAP_UPPERCASE, the casing that CompareStringOrdinal ignores): one C++ initializer line per
   character, "{0xLOWER, 0xUPPER},". tools/upper-case-table.sh runs it under Wine. */
#include <stdio.h>
#include <windows.h>

int main(void) {
  for (unsigned code = 0x80; code < 0x10000; ++code) {
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    WCHAR in = (WCHAR)code;
    WCHAR out = 0;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, NULL, NULL, 0) ==
            1 &&
        out != in) {
      printf("    {0x%04X, 0x%04X},\n", code, (unsigned)out);
    }
  }
  return 0;
}
