#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os_error.h"
#include "platform/posix/host_path.h"
#include "platform/posix/unique_fd.h"

namespace rz::platform {
namespace {

[[noreturn]] void ThrowErrno(const std::string& what, int error) {
  throw OsError(std::string(std::strerror(error)) + " (" + what + ")");
}

}  // namespace

struct MappedFile::Mapping {
  std::string path;
  posix::UniqueFd fd;
  void* data = nullptr;
  unsigned long long size = 0;
  bool writable = false;

  void Release() noexcept {
    if (data != nullptr) munmap(data, static_cast<size_t>(size));
    data = nullptr;
    fd.Reset();
  }
  ~Mapping() { Release(); }
};

MappedFile::MappedFile(std::unique_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}
MappedFile::MappedFile(MappedFile&& other) noexcept = default;
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept = default;
MappedFile::~MappedFile() = default;

MappedFile MappedFile::Open(const std::string& path) {
  auto mapping = std::make_unique<Mapping>();
  mapping->path = path;
  mapping->fd = posix::UniqueFd(::open(posix::HostPath(path).c_str(), O_RDONLY | O_CLOEXEC));
  if (!mapping->fd) ThrowErrno(path, errno);
  struct stat info {};
  if (fstat(mapping->fd.get(), &info) != 0) ThrowErrno(path, errno);
  if (!S_ISREG(info.st_mode)) ThrowErrno(path, EISDIR);
  mapping->size = static_cast<unsigned long long>(info.st_size);
  if (mapping->size > 0) {
    void* data = mmap(nullptr, static_cast<size_t>(mapping->size), PROT_READ, MAP_PRIVATE,
                      mapping->fd.get(), 0);
    if (data == MAP_FAILED) ThrowErrno(path, errno);
    mapping->data = data;
    // Read from the start to the end, once.
    madvise(data, static_cast<size_t>(mapping->size), MADV_SEQUENTIAL);
  }
  return MappedFile(std::move(mapping));
}

MappedFile MappedFile::Create(const std::string& path, unsigned long long size) {
  auto mapping = std::make_unique<Mapping>();
  mapping->path = path;
  mapping->writable = true;
  // A new entry of its own: whatever lay at the name (a link, a second name of another file)
  // goes as itself, and O_EXCL refuses anything put there meanwhile.
  const std::string host = posix::HostPath(path);
  if (::unlink(host.c_str()) != 0 && errno != ENOENT) ThrowErrno(path, errno);
  mapping->fd = posix::UniqueFd(
      ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!mapping->fd) ThrowErrno(path, errno);
  // The blocks reserved now: a disk that cannot hold the file says so here, as an error, not
  // later as a fault on the first write into a page that has no block (SIGBUS).
  if (size > 0) {
    const int reserved = posix_fallocate(mapping->fd.get(), 0, static_cast<off_t>(size));
    if (reserved != 0) ThrowErrno(path, reserved);
  }
  mapping->size = size;
  if (size > 0) {
    void* data = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                      mapping->fd.get(), 0);
    if (data == MAP_FAILED) ThrowErrno(path, errno);
    mapping->data = data;
  }
  return MappedFile(std::move(mapping));
}

char* MappedFile::Data() const { return static_cast<char*>(mapping_->data); }

unsigned long long MappedFile::Size() const { return mapping_->size; }

void MappedFile::Close() {
  if (!mapping_) return;
  if (mapping_->writable && mapping_->data != nullptr &&
      msync(mapping_->data, static_cast<size_t>(mapping_->size), MS_SYNC) != 0) {
    ThrowErrno(mapping_->path, errno);
  }
  mapping_->Release();
}

}  // namespace rz::platform
