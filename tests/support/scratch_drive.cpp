/*
 * Gives each test its own folder on drive C and takes it away again, and offers small helpers for
 * file access and paths. On posix the drive is moved by an environment variable, so the
 * constructor sets it before it makes any folder, and the destructor puts the old value back. As
 * that variable belongs to the whole process, two ScratchDrive objects must not overlap unless
 * they end in reverse order.
 */
#include "support/scratch_drive.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include "core/layout.h"
#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include "platform/posix/host_path.h"
#endif

namespace rz::test {
namespace {

std::atomic<int> counter{0};

// The process id separates runs and the counter separates the drives of one run:
// "rz-scratch-4711-0", then "rz-scratch-4711-1".
std::string UniqueName() {
  return "rz-scratch-" + std::to_string(ProcessId()) + "-" + std::to_string(counter++);
}

#ifdef _WIN32
// A program that a test started and did not wait for may still hold its file for a moment;
// the folder goes once it lets go (within half a minute).
void RemoveFolder(const std::filesystem::path& folder) {
  // 300 tries with 100 ms between them make the half minute. After that it returns without an
  // error and the folder stays.
  for (int attempt = 0; attempt < 300; ++attempt) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!std::filesystem::exists(folder, ignored)) return;
    Sleep(100);
  }
}

void RemoveInstallRoot() { RemoveFolder(std::filesystem::path(L"C:\\Dezodivurov")); }
#endif

}  // namespace

ScratchDrive::ScratchDrive() {
#ifdef _WIN32
  RemoveInstallRoot();
  folder_ = "C:\\" + UniqueName() + "\\";
#else
  hostRoot_ = std::filesystem::temp_directory_path() / UniqueName();
  std::filesystem::create_directories(hostRoot_);
  if (const char* previous = std::getenv("RIZUVIVA_DRIVE_C")) {
    hadDriveC_ = true;
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    previousDriveC_ = previous;
  }
  setenv("RIZUVIVA_DRIVE_C", hostRoot_.c_str(), 1);
  folder_ = "C:\\scratch\\";
#endif
  platform::MakeDirectories(folder_);
}

ScratchDrive::~ScratchDrive() {
  std::error_code ignored;
#ifdef _WIN32
  RemoveInstallRoot();
  // Drops the trailing "\" so that the path names the folder itself.
  RemoveFolder(std::filesystem::path(folder_.substr(0, folder_.size() - 1)));
#else
  if (hadDriveC_) {
    setenv("RIZUVIVA_DRIVE_C", previousDriveC_.c_str(), 1);
  } else {
    unsetenv("RIZUVIVA_DRIVE_C");
  }
  std::filesystem::remove_all(hostRoot_, ignored);
#endif
}

void ScratchDrive::CreateInstallRoot() const { platform::MakeDirectories(kInstallRoot); }

unsigned long ProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(getpid());
#endif
}

std::string OnDriveZ(std::string hostPath) {
  for (char& c : hostPath) {
    if (c == '/') c = '\\';
  }
  return "Z:" + hostPath;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  // Keeps the last "\" in the folder's name; a path without one gives an empty folder.
  platform::MakeDirectories(path.substr(0, path.find_last_of('\\') + 1));
  platform::WriteFileBytes(path, bytes);
}

std::string ReadBytes(const std::string& path) { return platform::ReadFileBytes(path); }

}  // namespace rz::test
