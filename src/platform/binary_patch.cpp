#include "platform/binary_patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/zstd_result.h"

namespace rz::platform {
namespace {

struct DecompressionFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

}  // namespace

void ApplyPatch(const std::string& basePath, const std::string& patchPath,
                const std::string& outPath, unsigned long long size) {
  const MappedFile base = MappedFile::Open(basePath);
  const MappedFile patch = MappedFile::Open(patchPath);
  const unsigned long long announced = ZSTD_getFrameContentSize(patch.Data(), patch.Size());
  if (patch.Size() == 0 || announced == ZSTD_CONTENTSIZE_ERROR) {
    throw PatchError("não é uma correção zstd (" + patchPath + ")");
  }
  if (announced != ZSTD_CONTENTSIZE_UNKNOWN && announced != size) {
    throw PatchError("a correção dá " + std::to_string(announced) + " bytes, não " +
                     std::to_string(size) + " (" + patchPath + ")");
  }
  const std::unique_ptr<ZSTD_DCtx, DecompressionFree> context(ZSTD_createDCtx());
  if (!context) throw PatchError("libzstd: sem memória (" + patchPath + ")");
  ZSTD_DCtx* dctx = context.get();
  ZstdChecked(ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax,
                                     ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound),
              patchPath);
  ZstdChecked(ZSTD_DCtx_refPrefix(dctx, base.Data(), static_cast<size_t>(base.Size())), patchPath);
  // In one call, straight into the mapped result: the decoder then needs no window of its own
  // (which for a patch is as large as the file), it reads back from the result itself.
  MappedFile out = MappedFile::Create(outPath, size);
  const size_t made =
      ZstdChecked(ZSTD_decompressDCtx(dctx, out.Data(), static_cast<size_t>(size), patch.Data(),
                                      static_cast<size_t>(patch.Size())),
                  patchPath);
  if (made != size) {
    throw PatchError("a correção deu " + std::to_string(made) + " bytes, não " +
                     std::to_string(size) + " (" + patchPath + ")");
  }
  out.Close();
}

}  // namespace rz::platform
