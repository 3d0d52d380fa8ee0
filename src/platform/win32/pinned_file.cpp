#include "platform/pinned_file.h"

#include <utility>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {
namespace {

constexpr std::intptr_t kNone = 0;

HANDLE AsHandle(std::intptr_t native) { return reinterpret_cast<HANDLE>(native); }

}  // namespace

PinnedFile::PinnedFile(const std::string& path) : path_(path), native_(kNone) {
  // Sharing for reading only: the program loader and CreateProcessW open the file for reading and
  // execution, which this allows; a writer, a delete or a rename is refused while it is held.
  const HANDLE file =
      CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) win32::ThrowLastError(path);
  native_ = reinterpret_cast<std::intptr_t>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    native_ = kNone;
    SetLastError(ERROR_ACCESS_DENIED);
    win32::ThrowLastError(path);
  }
}

PinnedFile::PinnedFile(PinnedFile&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, kNone)) {}

PinnedFile& PinnedFile::operator=(PinnedFile&& other) noexcept {
  if (this != &other) {
    if (native_ != kNone) CloseHandle(AsHandle(native_));
    path_ = std::move(other.path_);
    native_ = std::exchange(other.native_, kNone);
  }
  return *this;
}

PinnedFile::~PinnedFile() {
  if (native_ != kNone) CloseHandle(AsHandle(native_));
}

unsigned long long PinnedFile::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(native_), &size)) win32::ThrowLastError(path_);
  return static_cast<unsigned long long>(size.QuadPart);
}

std::string PinnedFile::OpenName() const { return path_; }

}  // namespace rz::platform
