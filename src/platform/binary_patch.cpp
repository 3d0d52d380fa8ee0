#include "platform/binary_patch.h"

#include <zstd.h>

#include <algorithm>
#include <memory>

#include "platform/files.h"
#include "platform/mapped_file.h"

namespace rz::platform {
namespace {

struct CompressionFree {
  void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
struct DecompressionFree {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Throws PatchError for a libzstd result that is an error.
size_t Checked(size_t result, const std::string& what) {
  if (ZSTD_isError(result)) {
    throw PatchError(std::string(ZSTD_getErrorName(result)) + " (" + what + ")");
  }
  return result;
}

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
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level), patchPath);
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, WindowLogFor(base.Size() + target.Size())),
          patchPath);
  // Long-distance matching finds the base's runs however far back they lie.
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1), patchPath);
  Checked(ZSTD_CCtx_setPledgedSrcSize(cctx, target.Size()), patchPath);
  Checked(ZSTD_CCtx_refPrefix(cctx, base.Data(), static_cast<size_t>(base.Size())), patchPath);

  OutputFile out(patchPath);
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  ZSTD_inBuffer in{target.Data(), static_cast<size_t>(target.Size()), 0};
  for (;;) {
    ZSTD_outBuffer piece{buffer.data(), buffer.size(), 0};
    const size_t left = Checked(ZSTD_compressStream2(cctx, &piece, &in, ZSTD_e_end), patchPath);
    out.Write(std::string_view(buffer.data(), piece.pos));
    if (left == 0) break;
  }
  out.Close();
}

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
  Checked(ZSTD_DCtx_setParameter(dctx, ZSTD_d_windowLogMax,
                                 ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound),
          patchPath);
  Checked(ZSTD_DCtx_refPrefix(dctx, base.Data(), static_cast<size_t>(base.Size())), patchPath);
  // In one call, straight into the mapped result: the decoder then needs no window of its own
  // (which for a patch is as large as the file), it reads back from the result itself.
  MappedFile out = MappedFile::Create(outPath, size);
  const size_t made = Checked(ZSTD_decompressDCtx(dctx, out.Data(), static_cast<size_t>(size),
                                                  patch.Data(), static_cast<size_t>(patch.Size())),
                              patchPath);
  if (made != size) {
    throw PatchError("a correção deu " + std::to_string(made) + " bytes, não " +
                     std::to_string(size) + " (" + patchPath + ")");
  }
  out.Close();
}

}  // namespace rz::platform
