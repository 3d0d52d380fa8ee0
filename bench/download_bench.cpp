// A 1 GB download over loopback: the launcher's download (streamed to disk) against `curl -o`
// in the same run, with peak memory and throughput of each. Run by tools/bench.sh, which starts
// the tests' release server.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "core/layout.h"
#include "platform/files.h"
#include "platform/posix/host_path.h"
#include "support/scratch_drive.h"
#include "update/downloads.h"

extern char** environ;

namespace {

struct Measure {
  double seconds;
  long peakKiB;
};

// curl's figures come from GNU time: a child started from this process would count this
// process's own memory in its peak until its exec.
Measure RunCurl(const std::string& url, const std::string& output, const std::string& figures) {
  const char* argv[] = {"/usr/bin/time", "-f", "%e %M",        "-o",        figures.c_str(), "curl",
                        "-sS",           "-o", output.c_str(), url.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    return {-1, -1};
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Measure measure{-1, -1};
  if (std::FILE* file = std::fopen(figures.c_str(), "r")) {
    if (std::fscanf(file, "%lf %ld", &measure.seconds, &measure.peakKiB) != 2) measure = {-1, -1};
    std::fclose(file);
  }
  return measure;
}

void Report(const char* who, const Measure& measure, double bytes) {
  std::printf("%-28s %8.2f s %9.1f MB/s   peak memory %8.1f MB\n", who, measure.seconds,
              bytes / measure.seconds / 1e6, measure.peakKiB / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SERVER_URL BYTES\n", argv[0]);
    return 2;
  }
  const std::string server = argv[1];
  const double bytes = std::stod(argv[2]);
  rz::test::ScratchDrive drive;
  rz::DeploymentSettings deployment;
  deployment.releaseBaseUrl = server + "/";
  rz::Launcher launcher(drive.Folder() + rz::kLauncherFileName, {}, deployment, {",", "/", ":"});

  // Two rounds, taking turns, and the better time of each: the first transfer of a run also pays
  // for warming the server and the page cache.
  Measure ours{1e9, 0};
  Measure curl{1e9, 0};
  for (int round = 0; round < 2; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::string errorText;
    rz::BaixarArquivoPara(launcher, std::string("big/") + argv[2], drive.Folder() + "big.bin",
                          errorText);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!errorText.empty() || rz::platform::FileSize(drive.Folder() + "big.bin") != bytes) {
      std::fprintf(stderr, "download failed: %s\n", errorText.c_str());
      return 1;
    }
    rz::platform::RemoveFile(drive.Folder() + "big.bin");
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    ours = {std::min(ours.seconds, seconds), self.ru_maxrss};

    const std::string curlFile = rz::platform::posix::HostPath(drive.Folder() + "curl.bin");
    const Measure run = RunCurl(server + "//big/" + argv[2], curlFile, curlFile + ".time");
    curl = {std::min(curl.seconds, run.seconds), std::max(curl.peakKiB, run.peakKiB)};
    std::remove(curlFile.c_str());
    std::remove((curlFile + ".time").c_str());
  }
  Report("launcher (BaixarArquivoPara)", ours, bytes);
  Report("curl -o", curl, bytes);
  std::printf("throughput launcher/curl: %.2f\n", curl.seconds / ours.seconds);
  return 0;
}
