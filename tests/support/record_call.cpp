// A stand-in for the suite's programs: it records how it was started in a file beside itself
// (its own path + ".calls"): first the command line as the system handed it over (on posix the
// arguments joined by blanks), then one argument per line, the program itself left out. The
// record appears whole (written aside, then renamed), so a reader never sees half of it. Every
// start also adds its command line as one line to its own path + ".starts", which counts the
// starts of a program that is run more than once, and its own path + ".folder" holds the
// current folder it was started in (a host path on posix).
//   --delay  waits a second before writing, so that a caller that claims to wait but does not
//            finds no record yet;
//   --hold   stays alive after writing (two minutes at most), to be stopped from outside.
//   --lock-self  as --hold, holding its own program file open so that it can be neither
//                overwritten nor moved (Windows; nothing more on posix) until it is stopped.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h builds on its types.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

struct Invocation {
  std::filesystem::path self;
  std::string folder;
  std::string commandLine;
  std::vector<std::string> arguments;
};

#ifdef _WIN32
std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), size, nullptr, nullptr);
  text.pop_back();
  return text;
}

struct LocalFreer {
  void operator()(wchar_t** memory) const { LocalFree(memory); }
};

Invocation Describe(int /*argc*/, char** /*argv*/) {
  Invocation call;
  std::vector<wchar_t> self(32768);
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  call.self = std::wstring(self.begin(), self.end());
  std::vector<wchar_t> folder(32768);
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  folder.push_back(L'\0');
  call.folder = Utf8(folder.data());
  const wchar_t* line = GetCommandLineW();
  call.commandLine = Utf8(line);
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> split(CommandLineToArgvW(line, &count));
  for (int i = 1; split && i < count; ++i) call.arguments.push_back(Utf8(split.get()[i]));
  return call;
}
#else
Invocation Describe(int argc, char** argv) {
  Invocation call;
  call.self = std::filesystem::read_symlink("/proc/self/exe");
  call.folder = std::filesystem::current_path().string();
  for (int i = 0; i < argc; ++i) {
    call.commandLine += (i == 0 ? "" : " ") + std::string(argv[i]);
    if (i > 0) call.arguments.push_back(argv[i]);
  }
  return call;
}
#endif

bool Has(const Invocation& call, const std::string& flag) {
  for (const std::string& argument : call.arguments) {
    if (argument == flag) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const Invocation call = Describe(argc, argv);
  if (Has(call, "--delay")) std::this_thread::sleep_for(std::chrono::seconds(1));
  // Before the record, which readers wait for.
  {
    std::filesystem::path folder = call.self;
    folder += ".folder";
    std::ofstream out(folder, std::ios::binary | std::ios::trunc);
    out << call.folder;
  }
  std::filesystem::path record = call.self;
  record += ".calls";
  std::filesystem::path aside = record;
  aside += ".part";
  {
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out << call.commandLine << '\n';
    for (const std::string& argument : call.arguments) out << argument << '\n';
  }
  // A reader that has the record open at this moment keeps Windows from replacing it: try again
  // for a while.
  for (int attempt = 0;; ++attempt) {
    std::error_code error;
    std::filesystem::rename(aside, record, error);
    if (!error || attempt == 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    std::filesystem::path starts = call.self;
    starts += ".starts";
    std::ofstream out(starts, std::ios::binary | std::ios::app);
    out << call.commandLine << '\n';
  }
#ifdef _WIN32
  HANDLE self = INVALID_HANDLE_VALUE;
  if (Has(call, "--lock-self")) {
    self = CreateFileW(call.self.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
#endif
  if (Has(call, "--hold") || Has(call, "--lock-self")) {
    std::this_thread::sleep_for(std::chrono::minutes(2));
  }
#ifdef _WIN32
  if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
#endif
  return 0;
}
