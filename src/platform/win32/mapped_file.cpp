#include "platform/mapped_file.h"

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace rz::platform {

using win32::ThrowLastError;
using win32::UniqueHandle;
using win32::Wide;

struct MappedFile::Mapping {
  std::string path;
  UniqueHandle file;
  UniqueHandle section;
  void* data = nullptr;
  unsigned long long size = 0;
  bool writable = false;

  void Release() noexcept {
    if (data != nullptr) UnmapViewOfFile(data);
    data = nullptr;
    section.Reset();
    file.Reset();
  }
  ~Mapping() { Release(); }

  void Map(DWORD protection, DWORD access) {
    if (size == 0) return;
    section = UniqueHandle(CreateFileMappingW(file.get(), nullptr, protection,
                                              static_cast<DWORD>(size >> 32),
                                              static_cast<DWORD>(size & 0xFFFFFFFFu), nullptr));
    if (!section) ThrowLastError(path);
    if (size > static_cast<unsigned long long>(SIZE_MAX)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      ThrowLastError(path);
    }
    data = MapViewOfFile(section.get(), access, 0, 0, static_cast<SIZE_T>(size));
    if (data == nullptr) ThrowLastError(path);
  }
};

MappedFile::MappedFile(std::unique_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}
MappedFile::MappedFile(MappedFile&& other) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept = default;
MappedFile::~MappedFile() = default;

MappedFile MappedFile::Open(const std::string& path) {
  auto mapping = std::make_unique<Mapping>();
  mapping->path = path;
  mapping->file =
      UniqueHandle(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!mapping->file) ThrowLastError(path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(mapping->file.get(), &size)) ThrowLastError(path);
  mapping->size = static_cast<unsigned long long>(size.QuadPart);
  mapping->Map(PAGE_READONLY, FILE_MAP_READ);
  return MappedFile(std::move(mapping));
}

MappedFile MappedFile::Create(const std::string& path, unsigned long long size) {
  auto mapping = std::make_unique<Mapping>();
  mapping->path = path;
  mapping->writable = true;
  // A new entry of its own: whatever lay at the name (a link or a second name of another file
  // included) goes as itself, and CREATE_NEW refuses anything put there meanwhile.
  if (!DeleteFileW(Wide(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    ThrowLastError(path);
  }
  mapping->file = UniqueHandle(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!mapping->file) ThrowLastError(path);
  mapping->size = size;
  mapping->Map(PAGE_READWRITE, FILE_MAP_WRITE);
  return MappedFile(std::move(mapping));
}

char* MappedFile::Data() const { return static_cast<char*>(mapping_->data); }

unsigned long long MappedFile::Size() const { return mapping_->size; }

void MappedFile::Close() {
  if (!mapping_) return;
  if (mapping_->writable && mapping_->data != nullptr &&
      (!FlushViewOfFile(mapping_->data, 0) || !FlushFileBuffers(mapping_->file.get()))) {
    ThrowLastError(mapping_->path);
  }
  mapping_->Release();
}

}  // namespace rz::platform
