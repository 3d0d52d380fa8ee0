#pragma once

#include <filesystem>
#include <string>

namespace rz::test {

// A clean drive C for one test. On posix, drive C is mapped to a new temporary folder; under
// Windows (Wine) the real C: is used and the install root is removed before and after the test.
// Either way the test gets a fresh folder of its own, Folder(), and no install root.
class ScratchDrive {
 public:
  ScratchDrive();
  ~ScratchDrive();
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  // A new, empty folder on drive C as a Windows path with a trailing "\".
  const std::string& Folder() const { return folder_; }

  // Creates the install root "C:\Dezodivurov\".
  void CreateInstallRoot() const;

 private:
  std::filesystem::path hostRoot_;
  std::string previousDriveC_;
  bool hadDriveC_ = false;
  std::string folder_;
};

// The id of this test process, to keep names of several runs apart.
unsigned long ProcessId();

// A host path (of the build tree, of the test services) as a path of drive Z, which is the host's
// root under Wine and in the posix layer alike.
std::string OnDriveZ(std::string hostPath);

// Writes raw bytes to a file named by a Windows path (creating its folders).
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);

}  // namespace rz::test
