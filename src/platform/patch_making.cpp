// MakePatch, apart from ApplyPatch: a launcher that only applies patches links no compressor.
#include "platform/binary_patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/mapped_file.h"
#include "platform/zstd_result.h"

namespace rz::platform {
namespace {

struct CompressionFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// The smallest window that reaches back over the whole base from the end of the target.
int WindowLogFor(unsigned long long reach) {
  const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  int log = std::max(bounds.lowerBound, 10);
  while (log < bounds.upperBound && (1ull << log) < reach) ++log;
  return log;
}

}  // namespace

void MakePatch(const std::string& basePath, const std::string& targetPath,
               const std::string& patchPath, int level) {
  const MappedFile base = MappedFile::Open(basePath);
  const MappedFile target = MappedFile::Open(targetPath);
  const std::unique_ptr<ZSTD_CCtx, CompressionFree> context(ZSTD_createCCtx());
  if (!context) throw PatchError("libzstd: sem memória (" + patchPath + ")");
  ZSTD_CCtx* cctx = context.get();
  ZstdChecked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level), patchPath);
  ZstdChecked(
      ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, WindowLogFor(base.Size() + target.Size())),
      patchPath);
  // Long-distance matching finds the base's runs however far back they lie.
  ZstdChecked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1), patchPath);
  ZstdChecked(ZSTD_CCtx_setPledgedSrcSize(cctx, target.Size()), patchPath);
  ZstdChecked(ZSTD_CCtx_refPrefix(cctx, base.Data(), static_cast<size_t>(base.Size())), patchPath);

  OutputFile out(patchPath);
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer in{target.Data(), static_cast<size_t>(target.Size()), 0};
  for (;;) {
    ZSTD_outBuffer piece{buffer.data(), buffer.size(), 0};
    const size_t left = ZstdChecked(ZSTD_compressStream2(cctx, &piece, &in, ZSTD_e_end), patchPath);
    out.Write(std::string_view(buffer.data(), piece.pos));
    if (left == 0) break;
  }
  out.Close();
}

}  // namespace rz::platform
