// A library that says it ran: loading it appends its mark (RZ_LIBRARY_MARK, "a" or "b") to the
// file that the environment variable RZ_LIBRARY_MARKER names. The tests plant it where a client
// library is looked for and see from the marker whether the launcher ran its code, and which one.
#include <cstdio>
#include <cstdlib>

namespace {

void Mark() {
  const char* marker = std::getenv("RZ_LIBRARY_MARKER");
  if (marker == nullptr) return;
  if (std::FILE* file = std::fopen(marker, "ab")) {
    std::fputs(RZ_LIBRARY_MARK, file);
    std::fclose(file);
  }
}

// Runs when the library is loaded, before any of its functions is looked up.
struct MarkOnLoad {
  MarkOnLoad() { Mark(); }
} markOnLoad;

}  // namespace

#ifdef _WIN32
#define RZ_EXPORT __declspec(dllexport)
#else
#define RZ_EXPORT __attribute__((visibility("default")))
#endif
extern "C" RZ_EXPORT int rz_marking_library() { return 7; }
