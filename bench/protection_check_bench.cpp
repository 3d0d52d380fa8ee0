// What the install root's ownership check costs at every visit: the walk over every folder and
// file of a root the size of a shop's installation (the suite's programs, their libraries, the
// reports and images), against a bare walk of the same tree that looks at nothing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/layout.h"
#include "platform/access_control.h"
#include "platform/files.h"
#include "platform/tree_walk.h"
#include "support/scratch_drive.h"

namespace rz {
namespace {

constexpr int kFolders = 60;
constexpr int kFilesPerFolder = 50;

std::vector<std::string> MakeInstallation(test::ScratchDrive& drive) {
  drive.CreateInstallRoot();
  for (int folder = 0; folder < kFolders; ++folder) {
    const std::string path = kInstallRoot + "PASTA" + std::to_string(folder) + "\\";
    platform::MakeDirectories(path);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      platform::WriteFileBytes(path + "arquivo" + std::to_string(file) + ".dll", "MZ");
    }
  }
  const std::vector<std::string> userFiles = {kInstallRoot + "SERVER\\ini\\com.ini"};
  platform::MakeDirectories(kInstallRoot + "SERVER\\ini");
  platform::WriteFileBytes(userFiles.front(), "");
  platform::ProtectTree(kInstallRoot, userFiles);
  return userFiles;
}

void BM_OwnershipCheckOf3000Files(benchmark::State& state) {
  test::ScratchDrive drive;
  const std::vector<std::string> userFiles = MakeInstallation(drive);
  for (auto _ : state) {
    if (!platform::TreeIsProtected(kInstallRoot, userFiles)) {
      state.SkipWithError("the tree made for the benchmark is not protected");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFolders * (kFilesPerFolder + 1));
}
BENCHMARK(BM_OwnershipCheckOf3000Files)->Unit(benchmark::kMillisecond);

void BM_BareWalkOf3000Files(benchmark::State& state) {
  test::ScratchDrive drive;
  MakeInstallation(drive);
  for (auto _ : state) {
    int seen = 0;
    platform::WalkBelow(kInstallRoot, [&seen](const std::string&) {
      ++seen;
      return true;
    });
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kFolders * (kFilesPerFolder + 1));
}
BENCHMARK(BM_BareWalkOf3000Files)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rz

BENCHMARK_MAIN();
