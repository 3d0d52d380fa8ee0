#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "core/program_entry.h"
#include "platform/win32/wide.h"
#include "ui/win32/win32_front_end.h"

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
  try {
    rz::Win32FrontEnd frontEnd(instance);
    return rz::RunProgram(frontEnd, CommandLineArguments());
  } catch (const std::exception& error) {
    // A windowed program has no console: without this it would vanish without a word.
    MessageBoxW(nullptr, rz::platform::win32::Wide(error.what()).c_str(),
                rz::platform::win32::Wide(rz::Tfrmprincipal::kCaption).c_str(),
                MB_OK | MB_ICONERROR);
    return 1;
  }
}
