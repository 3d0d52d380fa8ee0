#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/win32/wide.h"
#include "ui/win32/win32_front_end.h"
#include "visit/program_entry.h"

namespace {

struct LocalFreeDeleter {
  void operator()(LPWSTR* memory) const { LocalFree(memory); }
};

// The arguments after the program's own name, as the system splits the command line.
std::vector<std::string> CommandLineArguments() {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreeDeleter> argv(
      CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!argv) return arguments;
  for (int i = 1; i < count; ++i) {
    arguments.push_back(rz::platform::win32::Narrow(argv.get()[i]));
  }
  return arguments;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  rz::platform::RestrictLibrarySearchToSystem();
  try {
    rz::Win32FrontEnd frontEnd(instance);
    return rz::RunProgram(frontEnd, CommandLineArguments());
  } catch (...) {
    // The launcher shows no dialog and knows no exit code but 0; what can be logged was logged
    // by the program entry.
    return 0;
  }
}
