#pragma once

#include <zstd.h>

#include <string>

#include "platform/binary_patch.h"

namespace rz::platform {

// A libzstd result, or PatchError with libzstd's own word for its error and what it was about.
inline size_t ZstdChecked(size_t result, const std::string& what) {
  if (ZSTD_isError(result)) {
    throw PatchError(std::string(ZSTD_getErrorName(result)) + " (" + what + ")");
  }
  return result;
}

}  // namespace rz::platform
