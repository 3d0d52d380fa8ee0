#pragma once

#include <memory>
#include <string>

// A file seen as memory: an existing file read-only, or a new file of a fixed size to fill. Its
// pages come from the file and go back to it through the system's cache, so that working on a
// file of hundreds of megabytes does not copy it into the process.
namespace rz::platform {

class MappedFile {
 public:
  // The whole of an existing file, read-only. A missing file or a folder throws OsError.
  static MappedFile Open(const std::string& path);
  // A new file of size bytes of zeros, to be written through Data(), in place of whatever lay at
  // path (a link there goes itself; nothing is written through it).
  static MappedFile Create(const std::string& path, unsigned long long size);

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Null for an empty file.
  char* Data() const;
  unsigned long long Size() const;
  // Writes a created file's pages to it and lets it go, so that an error is seen here; the
  // destructor lets go silently.
  void Close();

 private:
  struct Mapping;
  explicit MappedFile(std::unique_ptr<Mapping> mapping);
  std::unique_ptr<Mapping> mapping_;
};

}  // namespace rz::platform
