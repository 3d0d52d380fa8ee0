// The program's load configuration, for one field of it: the dependent-load flags, with which
// Windows resolves the libraries the program imports by name (winhttp.dll, bcrypt.dll,
// gdiplus.dll) before the first instruction runs. At a first start the program lies in a download
// folder where anything may lie beside it; the system folder alone is searched. The linker does
// not point the image's load configuration entry at this structure itself; tools/pe-load-config.py
// does after the link, and the test command checks that it did.
#include <windows.h>

namespace {

// The load configuration's layout in the sizes that every supported Windows knows: 64 bytes on 32
// bits (without a structured exception handler table: its absence, not an empty one), 112 on 64.
struct LoadConfiguration {
  DWORD size;
  DWORD timeDateStamp;
  WORD majorVersion;
  WORD minorVersion;
  DWORD globalFlagsClear;
  DWORD globalFlagsSet;
  DWORD criticalSectionDefaultTimeout;
  ULONG_PTR deCommitFreeBlockThreshold;
  ULONG_PTR deCommitTotalFreeThreshold;
  ULONG_PTR lockPrefixTable;
  ULONG_PTR maximumAllocationSize;
  ULONG_PTR virtualMemoryThreshold;
#ifdef _WIN64
  ULONG_PTR processAffinityMask;
  DWORD processHeapFlags;
#else
  DWORD processHeapFlags;
  ULONG_PTR processAffinityMask;
#endif
  WORD csdVersion;
  WORD dependentLoadFlags;
  ULONG_PTR editList;
  ULONG_PTR securityCookie;
#ifdef _WIN64
  // The classic 64-bit size (112 bytes) ends here; these mean nothing on 64 bits.
  ULONG_PTR seHandlerTable;
  ULONG_PTR seHandlerCount;
#endif
};

constexpr LoadConfiguration Configuration() {
  LoadConfiguration configuration{};
  configuration.size = sizeof(LoadConfiguration);
  configuration.dependentLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return configuration;
}

}  // namespace

extern "C" {
extern const LoadConfiguration _load_config_used;
// Referenced by nothing: kept by the linker as a symbol of the program's own object.
__attribute__((used)) constinit const LoadConfiguration _load_config_used = Configuration();
}
