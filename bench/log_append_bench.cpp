// What one log line costs on a 50 MB log: the launcher's append against the read-and-rewrite of
// the whole file that the log would otherwise need for every line.
#include <benchmark/benchmark.h>

#include "core/layout.h"
#include "core/status_log.h"
#include "platform/files.h"
#include "platform/text_file.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

constexpr size_t kLogBytes = 50u << 20;

// A log as the launcher writes it: complete lines in the ANSI code page.
void WriteLargeLog(const std::string& path) {
  const std::string line =
      "[05/03/2021 14:30:07][Launcher] : Baixando arquivo: PDV\\rizuviva.exe\r\n";
  std::string bytes;
  bytes.reserve(kLogBytes + line.size());
  while (bytes.size() < kLogBytes) bytes += line;
  platform::WriteFileBytes(path, bytes);
}

void BM_RegistrarLogOnA50MbLog(benchmark::State& state) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  WriteLargeLog(kInstallRoot + kLogFileName);
  StatusText status;
  StatusLog log(status, {kInstallRoot, drive.Folder()}, {",", "/", ":"});
  for (auto _ : state) RegistrarLog(log, "Verificando arquivos do sistema...");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegistrarLogOnA50MbLog)->Iterations(10000)->Unit(benchmark::kMicrosecond);

void BM_ReadAndRewriteOfA50MbLog(benchmark::State& state) {
  test::ScratchDrive drive;
  drive.CreateInstallRoot();
  const std::string path = kInstallRoot + kLogFileName;
  WriteLargeLog(path);
  for (auto _ : state) {
    platform::TextLines text = platform::ReadTextFile(path);
    text.lines.push_back("[05/03/2021 14:30:07][Launcher] : Verificando arquivos do sistema...");
    platform::WriteTextFile(path, text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAndRewriteOfA50MbLog)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rz

BENCHMARK_MAIN();
