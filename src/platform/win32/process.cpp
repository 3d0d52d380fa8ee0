#include "platform/process.h"

#include <windows.h>
// windows.h first: the shell and tool-help headers build on its types.
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <vector>

#include "platform/command_line.h"
#include "platform/crash_points.h"

#include "platform/unicode.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

using win32::Narrow;
using win32::UniqueHandle;
using win32::Wide;

// The handles CreateProcessW returns, closed thread first, then process.
struct ProcessHandles {
  explicit ProcessHandles(const PROCESS_INFORMATION& info)
      : process(info.hProcess), thread(info.hThread) {}
  UniqueHandle process;
  UniqueHandle thread;
};

std::wstring SystemFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const UINT length = GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

// The folder of a program's path, where it starts: never the launcher's current folder, which at
// a first start is the download folder that any account may fill with libraries. Empty for a
// bare name.
std::wstring FolderOf(const std::string& program) {
  const size_t end = program.find_last_of("\\/");
  if (end == std::string::npos) return {};
  // A drive's root keeps its "\".
  const size_t length = (end == 2 && program[1] == ':') ? end + 1 : end;
  return Wide(program.substr(0, length));
}

}  // namespace

// The image, when given, is held open with sharing for reading only until the process has been
// created: nobody can change or replace the file in between.
bool StartProcess(const std::string& commandLine, int showMode, bool wait,
                  const PinnedFile* /*image*/, int* exitCode) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(showMode);
  // CreateProcessW may write into the command line, so it gets a buffer of its own.
  std::wstring buffer = Wide(commandLine);
  const std::vector<std::string> arguments = SplitCommandLine(commandLine);
  const std::wstring folder = arguments.empty() ? std::wstring() : FolderOf(arguments[0]);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    return false;
  }
  const ProcessHandles handles(info);
  if (wait) {
    WaitForSingleObject(handles.process.get(), INFINITE);
    DWORD code = 0;
    if (exitCode != nullptr && GetExitCodeProcess(handles.process.get(), &code)) {
      *exitCode = static_cast<int>(code);
    }
  }
  return true;
}

// With SEE_MASK_NOASYNC the process has been created when ShellExecuteExW returns, while the
// caller still holds the image.
bool StartElevated(WindowHandle owner, const std::string& program, const std::string& parameters,
                   const PinnedFile* /*image*/) {
  const std::wstring file = Wide(program);
  const std::wstring arguments = Wide(parameters);
  const std::wstring folder = FolderOf(program);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = reinterpret_cast<HWND>(owner);
  info.lpVerb = L"runas";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : arguments.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

void ForceStopProcesses(const std::string& imageName) {
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return;
  // Started directly rather than through a command shell, so that nothing in the image name is
  // read as shell syntax; the quotes keep a name with blanks one argument.
  const std::wstring program = folder + L"\\taskkill.exe";
  std::wstring commandLine = L"\"" + program + L"\" /F /IM \"" + Wide(imageName) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info{};
  if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                     NORMAL_PRIORITY_CLASS | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info)) {
    const ProcessHandles handles(info);
  }
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

void KillThisProcessHard() noexcept {
  TerminateProcess(GetCurrentProcess(), 137);
  std::abort();
}

int RunningProcessCount(const std::string& imageName) {
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (EqualIgnoringCase(Narrow(entry.szExeFile), imageName)) ++count;
  }
  return count;
}

}  // namespace rz::platform
