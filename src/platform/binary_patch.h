#pragma once

#include <string>

#include "platform/os_error.h"

// Binary patches: zstd's patch-from, libzstd with the old file as the reference prefix of one
// frame that makes the new file (what "zstd --patch-from=OLD NEW" makes). Portable: one side for
// every target, like the JSON reader.
namespace rz::platform {

// A patch that is not a frame against its base, is damaged, or gives another size than asked.
class PatchError : public OsError {
 public:
  using OsError::OsError;
};

// Writes to patchPath the patch that turns the file at basePath into the one at targetPath; a
// higher level (1 to 19) makes it smaller and slower. Both files are mapped, not read into memory.
void MakePatch(const std::string& basePath, const std::string& targetPath,
               const std::string& patchPath, int level);

// Writes to outPath what the patch at patchPath makes of the file at basePath, which must be
// exactly size bytes (the size the manifest publishes for it). The base, the patch and the result
// are mapped: the process holds no copy of either file, whatever their size, beyond the pages the
// system's cache lends it. A patch that does not give size bytes from this base throws
// PatchError, and outPath is left as a file to discard.
void ApplyPatch(const std::string& basePath, const std::string& patchPath,
                const std::string& outPath, unsigned long long size);

}  // namespace rz::platform
